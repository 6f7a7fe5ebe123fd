# Command substitution output is split on IFS; newlines are white space.
set -- $(printf 'a\nb c\n\nd')
echo $#
printf '<%s>' "$@"; echo
IFS='
'
set -- $(printf 'one two\nthree\n\nfour\n')
echo $#
printf '<%s>' "$@"; echo
