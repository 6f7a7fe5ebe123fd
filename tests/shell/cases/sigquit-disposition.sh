# Expected by hand: the top-level shell ignores SIGQUIT for itself, while
# the programs it starts (through vfork, through the exec of a last
# command, in a pipeline, in a subshell) get the default action back; a
# trap '' is inherited.
quit_ignored() { m=$(grep SigIgn "/proc/$1/status" | cut -f2); echo $(( (0x$m >> 2) & 1 )); }
quit_ignored $$
ln -s "$(readlink /proc/$$/exe)" sh
grep SigIgn /proc/self/status | cut -f2 >mask1
grep SigIgn /proc/self/status | cut -f2 | cat >mask2
(grep SigIgn /proc/self/status | cut -f2) >mask3
./sh -c 'grep SigIgn /proc/self/status' | cut -f2 >mask4
for f in mask1 mask2 mask3 mask4; do echo "$f $(( (0x$(cat $f) >> 2) & 1 ))"; done
trap '' QUIT
grep SigIgn /proc/self/status | cut -f2 >mask5
echo "mask5 $(( (0x$(cat mask5) >> 2) & 1 ))"
