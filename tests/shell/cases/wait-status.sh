# wait returns the status of the waited-for job.
(exit 3) &
wait $!
echo status $?
false &
true &
wait
echo all $?
wait 12345
echo unknown $?
