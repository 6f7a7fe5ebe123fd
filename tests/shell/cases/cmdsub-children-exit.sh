# Background children ending while a command substitution is being read
# (SIGCHLD, also with a CHLD trap) must not cut its output short.
sleep 0.1 &
sleep 0.2 &
x=$(sleep 0.4; echo done)
echo "$x"
trap ':' CHLD
sleep 0.1 &
sleep 0.2 &
y=$(sleep 0.4; head -c 50000 /dev/zero | tr '\0' y)
echo ${#y}
wait
echo end
