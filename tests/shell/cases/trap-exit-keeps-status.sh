# The EXIT trap runs at the end; the script's status is kept.
trap 'echo "in trap $?"; true' EXIT
echo body
false
