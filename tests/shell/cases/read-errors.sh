# A bad variable name for read: status 1, the script goes on.
echo x | { read 1x; echo status $?; }
echo end
