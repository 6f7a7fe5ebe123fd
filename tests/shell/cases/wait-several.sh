# wait with several pids returns the last one's status; a pid already
# waited for is unknown; a trapped signal ends wait with 128+n; wait -n.
# Expected by hand: dash remembers reaped pids and has no wait -n.
sleep 1 & a=$!; (exit 5) & b=$!; (exit 7) & c=$!
wait $a $b $c; echo "several $?"
wait $c $a; echo "reversed $?"
wait $b; echo "again $?"
(sleep 1; exit 4) & wait %1; echo "by job $?"
wait %1; echo "job gone $?"
trap 'echo got USR1' USR1
(sleep 1; kill -USR1 $$; sleep 2) & wait; echo "trapped wait $?"
(sleep 1; kill -USR1 $$; sleep 2) & wait $!; echo "trapped pid $?"
wait
trap - USR1
wait -n; echo "wait -n none $?"
(exit 3) & (sleep 1; exit 4) & wait -n; echo "wait -n $?"; wait -n; echo "wait -n next $?"
