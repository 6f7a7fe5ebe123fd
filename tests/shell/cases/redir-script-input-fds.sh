# The descriptor the script is read from never collides with the ones the
# script uses: redirecting or closing 3..12, also while a sourced file is
# being read, leaves the input intact.
# Expected by hand: dash reads only one-digit descriptor numbers.
exec 10>f10 11>f11 12>f12
echo ten >&10; echo eleven >&11
exec 10>&- 11>&- 12>&-
echo still running
for fd in 3 4 5 6 7 8 9; do eval "exec $fd>/dev/null"; done
echo after low fds
for fd in 3 4 5 6 7 8 9; do eval "exec $fd>&-"; done
cat f10 f11
echo end
sed -n '5,9p' "$0" >part.sh
echo 'exec 10>&- 11>&- 12>&-; echo "sourced still read"' >>part.sh
. ./part.sh
echo "after source"
