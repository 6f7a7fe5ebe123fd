# The command name is the first field after expansion: empty expansions
# before it vanish, a split value gives name and arguments, an empty quoted
# word is a name that is not found, and name=value from an expansion is a
# command, not an assignment.
e=; $e echo "empty first word skipped"
c='echo split'; $c command word
set --; "$@" echo "no fields from \$@"
$e $e; echo "only empty words: $?"
false; $e; echo "empty command: $?"
x=1 $e; echo "assignment stays: $x"
"$e" 2>/dev/null; echo "quoted empty: $?"
f=printf; $f '%s\n' "function-free printf"
a='x=5'; $a 2>/dev/null; echo "assignment from expansion is a command: $?"
