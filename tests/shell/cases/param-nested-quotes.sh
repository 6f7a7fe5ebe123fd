# Quotes inside the operand of ${x:-...}: "a b" stays one field, a b
# splits, and inside double quotes the operand keeps its own quoting.
set -- ${x:-"a b"}
echo $#
set -- ${x:-a b}
echo $#
set -- "${x:-"a b"}"
echo $# "$1"
set -- ${x:-'a b'} c
echo $# "$1"
echo "${x:-'q'}"
echo "${x:-\"dq\"}"
y='1 2'
set -- ${x:-"$y"} ${x:-$y}
echo $#
echo "${x:-a}b}"
echo ${x:-a\}b}
echo "${x:-$(echo "in sub")}"
