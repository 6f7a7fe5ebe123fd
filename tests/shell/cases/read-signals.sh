# read: a trapped signal ends read with status 1 and the trap runs; a
# child exiting (SIGCHLD) does not end it; -t times out with status 1 and
# assigns nothing.
# Expected by hand: dash has no read -t.
mkfifo p; exec 3<>p
trap 'echo trapped' USR1
(sleep 1; kill -USR1 $$) &
read x <&3; echo "read status $? [${x-unset}]"
(sleep 1; echo data >&3) &
sleep 0.2 &
read -t 5 y <&3; echo "read after child [$y] $?"
read -t 1 z <&3; echo "timeout $? [${z-unset}]"
wait
