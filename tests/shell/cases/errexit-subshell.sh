# errexit: a failing subshell ends the script.
set -e
(true)
echo one
(false)
echo not reached
