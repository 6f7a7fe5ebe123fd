# nounset: an unset parameter is an error, except in the forms that test it.
set -u
x=
echo "[${x}] [${y-d}] [${y:-d}] [${y+a}]"
echo "[$#]"
echo $y
echo not reached
