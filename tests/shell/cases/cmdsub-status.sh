# A command made only of assignments has the status of its last command
# substitution; a command with a name keeps its own status.
false
x=$(exit 7)
echo $?
x=$(false) y=$(true)
echo $?
x=$(exit 4) true
echo $?
x=
echo $?
