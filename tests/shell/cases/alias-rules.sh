# Alias substitution: trailing blank chains, recursion stops at the alias
# itself, empty aliases, aliases holding ; and compound commands, quoted or
# escaped names, definitions taking effect on the next line only.
quiet() { echo "quiet: $*"; }
rec() { echo "rec: $*"; }
rec2() { echo "rec2: $*"; }
alias e='echo ' q=quiet n='' semi='echo a;' rec='rec2 x' rec2='rec y'
e q
e e q
semi echo b
n echo after-empty
rec
\e not-alias 2>/dev/null || echo "escaped not alias"
'e' x 2>/dev/null || echo "quoted not alias"
alias ifa='if true; then echo in-if; fi'
ifa
alias brace='{ echo g; }'
brace
unalias e; alias e 2>/dev/null; echo $?
alias x=y=z; alias x
alias 'sq=echo '"'"'quoted'"'"; sq
sq
for i in 1; do alias dl='echo defined-late'; done; dl
dl
alias tb='echo tb	'
tb q
