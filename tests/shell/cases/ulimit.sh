# ulimit: setting and showing limits.
ulimit -c 0
ulimit -c
ulimit -H -c
ulimit -n 64
ulimit -n
ulimit -a | wc -l
ulimit -c abc
echo status $?
