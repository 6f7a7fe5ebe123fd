# Here-documents in eval, in a sourced file, in functions (with <<- and a
# quoted delimiter in a pipeline), inside $(...) (a body holding ")"),
# in and-or lists and if conditions, and one left open at the end of the
# script, whose body runs to the end of the input.
eval 'cat <<E
eval body $1
E'
eval 'cat <<E; echo after-eval
x
E'
cat > src.sh <<'S'
cat <<E
sourced heredoc
E
echo "in source"
S
. ./src.sh
f() {
  cat <<-E
	fn $1
	E
  cat <<'E' | tr a-z A-Z
raw $x
E
}
f one; f two
x=$(cat <<E
$(echo inner heredoc)
E
); echo "$x"
echo "$(cat <<'A'
)
A
)"
cat <<E1 && cat <<E2 || echo no
first
E1
second
E2
if cat <<E; then echo then; fi
cond
E
cat <<E
unterminated at end
