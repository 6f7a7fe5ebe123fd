# ulimit: setting and showing limits.
# Expected by hand: our ulimit -a has 15 lines and our wording.
ulimit -c 0
ulimit -c
ulimit -H -c
ulimit -n 64
ulimit -n
ulimit -a | wc -l
ulimit -c abc
echo status $?
