# kill -l (names, numbers, exit statuses), -s NAME, -NAME, -N, -0, the
# status of a killed job, bad names, no target.
# Expected by hand: dash lists and words these differently.
kill -l | head -3
kill -l 9 15 KILL sigterm
kill -l 137 0
kill -l NOSUCH; echo "l bad $?"
sleep 10 & kill -s TERM $!; wait $!; echo "s TERM $?"
sleep 10 & kill -9 $!; wait $!; echo "9 $?"
sleep 10 & kill -USR1 $!; wait $!; echo "USR1 $?"
sleep 2 & p=$!; sleep 1; kill -INT $p; wait $p; echo "background ignores INT $?"
sleep 10 & kill -s hup $!; wait $!; echo "hup $?"
kill -s NOSUCH $$; echo "bad sig $?"
kill; echo "no target $?"
kill -0 $$; echo "zero $?"
kill abc; echo "not a number $?"
