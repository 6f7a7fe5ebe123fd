# Here-documents whose command continues after the operator line: &&, ||
# and | at the end of the line, if conditions, loops, case items, function
# bodies on one line, $(...) and backquotes.
cat <<E &&
and body
E
echo after-and
cat <<E |
pipe body
E
tr a-z A-Z
cat <<E ||
or body
E
echo never
if cat <<E
cond body
E
then echo then; fi
for i in 1; do cat <<E; done
loop body $i
E
case x in x) cat <<E;;
case body
E
esac
f() { cat <<E; }
fn body
E
f
x=$(cat <<E
in sub
E
); echo "$x"
echo `cat <<E
in backquote
E`
