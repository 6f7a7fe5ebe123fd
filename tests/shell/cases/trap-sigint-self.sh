# SIGINT to a non-interactive shell without an INT trap ends it by that
# signal (a status file of -2 means killed by signal 2).
# Expected by hand: regen-from-dash.sh cannot tell a signal from a status.
echo before
kill -INT $$
echo not reached
