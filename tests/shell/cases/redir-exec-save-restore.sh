# exec without a command keeps its redirections; redirections on other
# commands are undone afterwards.
exec 3>f3
echo to3 >&3
echo more >&3
exec 3>&-
cat f3
exec 4>&1
exec >out
echo into out
exec >&4 4>&-
echo back on stdout
cat out
echo a >x; echo visible
{ echo group; } >g; echo after group
cat g
f() { echo in f; }
f >fo; echo after f
cat fo
echo line1 >in; echo line2 >>in
exec 5<in
read a <&5
read b <&5
exec 5<&-
echo "$a $b"
read c <in
read d <in
echo "$c $d"
exec 6>&1
echo via6 >&6
exec 6>&-
echo via6 >&6 2>/dev/null || echo closed
