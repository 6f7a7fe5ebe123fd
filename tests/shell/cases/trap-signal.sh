# A trapped signal sent to the shell runs the trap between commands.
trap 'echo caught TERM' TERM
kill $$
echo after
trap 'echo caught USR1; exit 4' USR1
kill -USR1 $$
echo not reached
