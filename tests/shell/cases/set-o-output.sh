# set -o lists every named option with on or off; set +o lists commands
# that restore them.
# Expected by hand: our option set and order differ from dash's.
set -o
echo ---
set -e -u -o pipefail
set -o
echo ---
set +o
echo ---
set +e +u +o pipefail
set -o noglob
echo $-
set -o nosuchoption
echo status $?
