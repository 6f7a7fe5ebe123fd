# exec of a missing command ends the shell with 127.
# Expected by hand: our message puts the builtin before the line.
echo before
exec nosuchcommand
echo not reached
