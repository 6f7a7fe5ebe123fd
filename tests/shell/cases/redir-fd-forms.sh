# Descriptor forms: &>, >&word (both streams to a file), process
# substitution on a high descriptor, n>&m saved around functions and
# groups, descriptors above 9, closing with >&- and <&-, fd numbers of
# more than one digit, and the errors of bad duplications.
# Expected by hand: dash has no &>, no >&word, no <(...) and reads only
# one-digit descriptor numbers.
echo both &>fb; cat fb
{ echo o; echo e >&2; } &>fb2; cat fb2
echo x >&fb3; cat fb3
(echo y >&1a); cat 1a
cat <(echo procsub)
echo to-out > >(cat); wait
ls -l <(true) | sed 's,.*/dev/fd/,,' | awk '{ print ($1 >= 64) ? "high" : "low" }'
exec 3>&1
f() { echo "in f" >&3; }
f 3>fx; cat fx; f
exec 3>&-
exec 12>f12; echo twelve >&12; exec 12>&-; cat f12
echo 12 345>f345; cat f345
{ read x; } 0<&- 2>/dev/null; echo "closed stdin: $?"
echo x >&- 2>/dev/null; echo "closed stdout: $?"
exec 4>&1; (exec 4>&-; echo "sub closed 4"); echo "parent 4" >&4
echo a >&9
echo "bad fd: $?"
(echo x 5>&999999999)
echo "huge fd: $?"
echo 1234567890>f10; cat f10
