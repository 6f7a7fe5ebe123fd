# errexit in every kind of command, each tried in a subshell: which
# failures end the shell and which are tested or hidden.
for t in 'false | true; echo survived-pipe' 'true | false; echo no' \
  '! true; echo survived-not' 'x=$(false); echo no' 'x=$(false) true; echo survived-cmd' \
  'f() { false; echo in-f; }; f || echo or; echo after' 'if f() { false; }; f; then :; fi; echo if-ok' \
  '(false); echo no' '{ false; } && echo x; echo group-and' 'false && true; echo and-ok' \
  'while false; do :; done; echo while-ok' 'for i in 1; do false; done; echo no' \
  'case x in x) false;; esac; echo no' 'eval false; echo no' 'eval "false || true"; echo eval-ok' \
  '(false; echo in-sub); echo after-sub' 'false & wait $!; echo no' ': $(false); echo colon-ok' \
  'f() { false; }; f; echo no' 'set +e; false; echo plus-e'; do
  (set -e; eval "$t")
  echo "status $?"
done
