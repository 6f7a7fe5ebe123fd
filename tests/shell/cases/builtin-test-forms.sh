# test, [ and [[ inside the shell; [[ is an ordinary command whose && and
# || are plain words.
# Expected by hand: dash has no [[.
[ a = a ] && echo bracket
test 1 -lt 2 && echo test
[ a = b ] || echo "bracket false"
[[ a = a && b = b ]] && echo "double both"
[[ a = a && b = c ]] || echo "double one false"
[[ a = b || c = c ]] && echo "double or"
[ ] ; echo "empty $?"
[ -n "" ] ; echo "n $?"
