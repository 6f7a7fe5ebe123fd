# Errors in a file run with . name that file and its own line numbers.
# Expected by hand: the sourced file is named after the script.
printf 'echo in lib\n\nnosuch\n' >lib.sh
. ./lib.sh
echo "status $?"
