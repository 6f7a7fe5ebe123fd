# kill with a job specification; waiting for a job killed by a signal
# reports the signal and gives 128+n.
# Expected by hand: dash has no job specifications without job control
# and does not report the signal of a background job.
sleep 5 &
kill %1
wait $!
echo "status $?"
