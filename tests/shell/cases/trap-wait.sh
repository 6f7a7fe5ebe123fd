# A trapped signal arriving during wait ends it with 128+n after the trap.
trap 'echo got usr1' USR1
sleep 5 &
p=$!
(sleep 1; kill -USR1 $$) &
wait $p
echo status $?
kill $p
