# shift, break, continue, return and exit with counts and bad numbers;
# return outside a function ends the script.
# Expected by hand: shift past the end gives status 1 here (dash: an error).
set -- a b c
shift 2; echo "$# $*"
shift 5; echo "shift over $? $#"
(shift x); echo "shift x $?"
(shift -1); echo "shift -1 $?"
shift 0; echo "shift 0 $? $#"
for i in 1 2; do for j in a b c; do [ $j = b ] && continue 2; echo $i$j; done; done
for i in 1 2; do for j in a b; do echo $i$j; break 2; done; done
for i in 1; do break 5; echo no; done; echo "break big $?"
(for i in 1; do break 0; done); echo "break 0 $?"
(for i in 1; do continue x; done); echo "continue x $?"
break; echo "break outside $?"
continue; echo "continue outside $?"
f() { return 3; }; f; echo "return $?"
g() { (exit 4); return; }; g; echo "return plain $?"
(h() { return x; }; h); echo "return x $?"
(exit 7); echo "exit $?"
(exit x); echo "exit x $?"
(exit 300); echo "exit 300 $?"
(false; exit); echo "exit plain $?"
return 5
echo "not reached"
