# `command` in front of a special builtin takes away its special
# properties: its errors only set the status, and assignments in front of
# it are temporary.
# Expected by hand: our message wording (dash agrees on the statuses).
command eval 'fi'
echo "eval $?"
command set -Z
echo "set $?"
command shift abc
echo "shift $?"
x=1 command :
echo "[${x-unset}]"
