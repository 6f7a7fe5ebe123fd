# LINENO and error lines in functions, here-documents, multi-line words,
# command substitutions, eval (its lines continue from the eval's line),
# compound commands, subshells and arithmetic.
# Expected by hand: dash leaves LINENO empty.
echo "line $LINENO"
f() {
  echo "in f $LINENO"
  nosuchcmd_x
}
f
cat <<E
here $LINENO
E
echo "multi
$LINENO"
x=$(echo $LINENO)
echo "sub $x"
eval 'echo "eval $LINENO"
echo "eval2 $LINENO"'
if true; then
  echo "if $LINENO"; fi
(echo "subshell $LINENO")
for i in 1; do echo "for $LINENO"; done
echo $((LINENO + 0))
: ${u?oops}
