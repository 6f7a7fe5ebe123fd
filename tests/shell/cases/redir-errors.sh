# A failing redirection gives status 1 and the script goes on.
cat <nosuch
echo status $?
echo x >nodir/f
echo status $?
echo end
