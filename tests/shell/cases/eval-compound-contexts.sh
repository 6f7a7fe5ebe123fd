# Compound commands in every position: in the background with
# redirections, as pipeline members on either side, inside $(...), under
# !, and with redirections on loops reading and writing files.
{ echo a; } >f1 & wait; cat f1
(echo b) >f2 & wait; cat f2
if true; then echo c; fi >f3 & wait; cat f3
for i in 1 2; do echo "d$i"; done | cat & wait
while :; do echo e; break; done | cat
case x in x) echo f;; esac 2>&1 | cat
f() { echo "g $1"; } ; f 1 | cat; f 2 >f4; cat f4
{ echo h; } 2>/dev/null | { cat; } | (cat)
(cd /; pwd) >f5; cat f5
x=$( { echo i; } 2>&1 ); echo $x
! { false; } | cat; echo "not-pipe $?"
{ echo j; echo k >&2; } 2>&1 >/dev/null | cat
(exit 3) | (exit 4); echo "pipe status $?"
{ (exit 5); } ; echo "group status $?"
while read l; do echo "w $l"; done < f1 >f6; cat f6
