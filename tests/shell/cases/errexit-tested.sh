# errexit does not apply in tested contexts: conditions, the left side of
# && and ||, negation, and functions called in them.
set -e
false || true
if false; then echo no; else echo else; fi
while false; do :; done
until true; do :; done
! true
false && echo no
f() { false; echo "in f"; }
f || echo "f failed"
if f; then echo "f ok"; fi
echo still
false
echo not reached
