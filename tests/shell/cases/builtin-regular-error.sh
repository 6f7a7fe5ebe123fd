# An error in a regular builtin only sets its status.
echo before
cd /nonexistent
echo status $?
command shift abc
echo status $?
echo end
