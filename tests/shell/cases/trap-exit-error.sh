# The EXIT trap also runs when an error ends the script.
trap 'echo "trap after error $?"' EXIT
echo before
: ${x?unset here}
echo not reached
