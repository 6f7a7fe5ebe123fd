# A failing redirection gives status 1 and the script goes on.
# Expected by hand: status 1 (dash 2) and our wording.
cat <nosuch
echo status $?
echo x >nodir/f
echo status $?
echo end
