# A signal ignored when a shell starts stays ignored: its trap is listed
# but never runs, and "trap -" does not restore the default. "sh" is the
# shell under test, linked into the case's folder.
ln -s "$(readlink /proc/$$/exe)" sh
trap '' USR1
./sh -c 'trap "echo caught" USR1; kill -USR1 $$; echo "survived"; trap'
./sh -c 'trap - USR1; kill -USR1 $$; echo "reset refused"'
trap - USR1
./sh -c 'trap "echo caught" USR1; kill -USR1 $$; echo "now caught"'
