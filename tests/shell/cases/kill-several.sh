# kill hands the processes of a job to the kill applet: a pipeline job has
# several processes; without a job the error is clear.
# Expected by hand: as kill-job.
sleep 5 | sleep 5 &
kill %1
wait
echo "waited $?"
kill %3
echo "status $?"
