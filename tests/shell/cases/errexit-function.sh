# errexit inside a function called untested ends the script there.
set -e
f() { echo start; false; echo no; }
f
echo not reached
