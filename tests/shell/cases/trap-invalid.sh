# An invalid condition: message, status 1, the others still set.
trap 'echo t' FOO TERM
echo status $?
trap
