# Listing, resetting with - and with a bare number, ignoring with ''.
trap 'echo a' INT
trap 'x' 15
trap '' HUP
trap
echo ---
trap - INT
trap 15
trap
echo ---
trap "echo it's" USR1
trap
