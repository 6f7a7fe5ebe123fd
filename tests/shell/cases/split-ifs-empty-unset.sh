# Empty IFS: no splitting at all; unset IFS: the default separators.
x='a b:c'
IFS=
set -- $x
echo $#
unset IFS
set -- $x
echo $#
IFS=:
set -- $x
echo $#
printf '<%s>' "$@"; echo
