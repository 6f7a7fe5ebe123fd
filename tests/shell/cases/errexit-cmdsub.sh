# errexit: an assignment whose command substitution fails ends the script;
# inside the substitution errexit is off.
set -e
x=$(false; echo inside)
echo "$x"
y=$(false)
echo not reached
