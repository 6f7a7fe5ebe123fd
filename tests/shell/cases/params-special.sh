# $0 is the script name, $# the count, $? the last status.
echo "$0" $#
false
echo $?
(exit 7)
echo $?
x=$(exit 3)
echo $?
f() { return 5; }
f
echo $?
echo $? $?
