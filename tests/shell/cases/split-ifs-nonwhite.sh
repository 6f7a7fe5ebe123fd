# Non-white IFS characters: each one ends a field, two in a row give an
# empty field, a trailing one gives none, and IFS white space around a
# non-white separator is absorbed.
IFS=:
x=a::b:
set -- $x
echo $#
printf '<%s>' "$@"; echo
x=:a
set -- $x
printf '<%s>' "$@"; echo
IFS=' ,'
x=' a , b,,c , '
set -- $x
echo $#
printf '<%s>' "$@"; echo
IFS=,
x='a, b ,c'
set -- $x
printf '<%s>' "$@"; echo
