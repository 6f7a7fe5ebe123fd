# A command that is not found: status 127, message with the line.
echo before
nosuchcommand arg
echo status $?
./nosuchfile
echo status $?
echo x >plain
./plain
echo status $?
