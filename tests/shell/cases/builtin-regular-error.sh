# An error in a regular builtin only sets its status.
# Expected by hand: our message carries the system error text.
echo before
cd /nonexistent
echo status $?
echo end
