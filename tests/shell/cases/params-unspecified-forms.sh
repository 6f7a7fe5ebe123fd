# $@ and $* where POSIX leaves the result open: "$@" in an assignment
# joins with a space (not the first IFS byte), ${@-e} with no parameters
# takes the word (they count as unset), and the trim and replace forms
# work on the joined value, giving one field even inside quotes.
# Expected by hand: dash joins with IFS, keeps ${@-e} empty and rejects
# ${@#a}; bash trims each parameter.
f() { printf '<%s>' "$@"; echo " $#"; }
set -- a 'b c' ''
IFS=:; y="$@"; f "$y"; unset IFS
set --; f ${@-e} "${@-e}" "${*-s}" "${@+p}"
set -- a; f "${@#a}" "${@%a}b"
set -- ab cb; f "${@#?}" ${*%b} "${@/b/X}"
