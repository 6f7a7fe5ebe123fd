# Positional parameters: multi-digit numbers need braces, shift drops,
# a shift past the end fails and changes nothing, functions get their own.
# Expected by hand: dash makes a shift past the end an error.
set -- a b c d e f g h i j k
echo $# ${10} ${11} $10
shift
echo $# $1 ${10}
shift 3
echo $# $1 "$*"
shift 8
echo $? $#
shift 7
echo $? $# $1
f() { echo "in f: $# $1"; shift; echo "in f: $# $1"; }
f x y z
echo "after: $# $1"
set -- 
echo $#
shift
echo $?
