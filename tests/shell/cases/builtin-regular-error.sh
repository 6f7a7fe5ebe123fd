# An error in a regular builtin only sets its status.
# Expected by hand: our message carries the system error text and
# `command` in front of a special builtin makes its errors non-fatal.
echo before
cd /nonexistent
echo status $?
command shift abc
echo status $?
echo end
