# Function forms, local scopes, return and recursion.
# Expected by hand: dash has no function keyword.
f() echo simple
f
function g { echo "g $1"; }
g arg
function h() { echo h; }
h
x=global
l() { local x=local y; echo "$x [${y-unset}]"; x=changed; }
l
echo "$x"
r() { return $1; echo no; }
r 4
echo "status $?"
fact() { if [ $1 -le 1 ]; then echo 1; else echo $(( $1 * $(fact $(($1-1))) )); fi; }
fact 6
n() { local -; set -f; echo "in $-"; }
n
echo "out $-"
