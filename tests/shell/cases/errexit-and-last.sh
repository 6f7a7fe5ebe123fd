# errexit: the last command of an && list is not tested.
set -e
true && true
echo one
true && false
echo not reached
