# errexit: an assignment whose command substitution fails ends the script;
# inside the substitution errexit is off.
# Expected by hand: a command substitution runs with errexit off (dash
# keeps it on).
set -e
x=$(false; echo inside)
echo "$x"
y=$(false)
echo not reached
