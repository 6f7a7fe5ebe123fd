# set: an unknown letter is a shell error; an unknown -o name is reported
# with status 1 and the script goes on; notify, errtrace and ignoreeof
# show in $-, vi always reads off.
# Expected by hand: dash's option set and wording differ.
(set -Z); echo "Z $?"
(set +Z); echo "+Z $?"
set -o nonesuch; echo "o $?"
set +o nonesuch; echo "+o $?"
set -o vi; set -o | grep vi
set -b; echo "[$-]"; set +b
set -E; echo "[$-]"; set +E
set -I; echo "[$-]"; set +o ignoreeof
set -o pipefail; false | true; echo "pipefail $?"; set +o pipefail; false | true; echo "plain $?"
