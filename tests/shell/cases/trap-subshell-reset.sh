# A subshell resets traps that have commands but keeps ignored ones.
# Expected by hand: $(trap) alone lists the parent's traps (dash lists
# none).
trap 'echo parent exit' EXIT
trap 'echo usr1' USR1
trap '' USR2
(echo sub)
(trap)
(trap 'echo child exit' EXIT; echo in child)
x=$(trap)
echo "$x"
