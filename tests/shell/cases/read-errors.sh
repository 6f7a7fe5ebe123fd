# A bad variable name for read: status 1, the script goes on.
# Expected by hand: read reports a bad name with status 1 in the applet
# message format.
echo x | { read 1x; echo status $?; }
echo end
