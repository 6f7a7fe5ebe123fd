# Field splitting on IFS white space: runs separate fields, leading and
# trailing white space gives no empty field; only IFS characters count.
x='  a  b	c
d  '
set -- $x
echo $#
printf '<%s>' "$@"; echo
IFS=' '
set -- $x
echo $#
printf '<%s>' "$@"; echo
IFS='	'
y='	one		two	'
set -- $y
echo $#
printf '<%s>' "$@"; echo
