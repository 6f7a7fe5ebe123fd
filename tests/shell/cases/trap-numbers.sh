# trap: numbered signals without a name list as numbers, 128 and above are
# invalid, a leading number means every word is a condition to reset,
# $(trap) shows the shell's own traps, a subshell's trap list is empty.
# Expected by hand: dash names real-time signals and has no $(trap) copy.
trap 'echo rt' 34 64
trap 'echo x' 128; echo "128 $?"
trap 'echo h' 1; trap 'echo i' 2
trap
trap 1 2
echo "after reset [$(trap)]"
trap 'echo u' USR1
x=$(trap); echo "cmdsub [$x]"
(trap; echo "subshell listed")
trap - 34 64 USR1
trap; echo "empty $?"
