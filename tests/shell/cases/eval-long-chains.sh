# && / || and elif chains far longer than the evaluation depth limit keep
# their meaning: every part but the last is tested (no errexit), $? is the
# status of the last part that ran, return and break leave from inside.
chain=$(yes true | head -n 20000 | paste -sd '&' - | sed 's/&/ \&\& /g')
ors=$(yes false | head -n 20000 | paste -sd '|' - | sed 's/|/ || /g')
eval "$chain && echo ran; echo \$?"
(set -e; eval "$ors || (exit 3)"; echo notreached) ; echo "errexit last: $?"
(set -e; eval "$ors || true"; echo survived; eval "false && $chain"; echo survived2; eval "$chain || false"; echo survived3)
(set -e; eval "$chain && false"; echo not) ; echo "last false: $?"
eval "$ors"; echo "all false: $?"
f() { eval "$chain && return 7"; }; f; echo "return: $?"
for i in 1 2; do eval "$chain && break"; echo no; done; echo "break ok"
elifs=$(yes 'elif false; then :;' | head -n 20000)
eval "if false; then :; $elifs else echo else ran; fi"
eval "if false; then :; $elifs elif true; then echo last elif; fi"
eval "if false; then :; $elifs fi"; echo "no branch: $?"
(set -e; eval "if false; then :; $elifs elif true; then false; fi"; echo not); echo "errexit in then: $?"
