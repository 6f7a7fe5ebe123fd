# The command text jobs lists for background commands of every form: never
# with the trailing "&" (redirections of a compound command are kept, as
# for a simple command), and an "&" inside a list reads back as source.
# Expected by hand: dash shows no command text without job control (and
# drops the redirections of compound commands when it does).
if true; then sleep 5; fi >/dev/null &
{ sleep 5; } >/dev/null 2>&1 &
sleep 5 >/dev/null &
(sleep 5) >/dev/null &
while sleep 5; do :; done >/dev/null &
sleep 5 | cat >/dev/null &
(sleep 5 & sleep 5 | cat & wait) >/dev/null &
jobs
kill %1 %2 %3 %4 %5 %6 %7
wait
