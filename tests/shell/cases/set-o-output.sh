# set -o lists every named option with on or off; set +o lists commands
# that restore them.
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
