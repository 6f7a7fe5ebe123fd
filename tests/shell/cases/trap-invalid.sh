# An invalid condition: message, status 1, the others still set.
# Expected by hand: dash stops at the bad condition.
trap 'echo t' FOO TERM
echo status $?
trap
