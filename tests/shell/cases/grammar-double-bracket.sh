# [[ ... ]] is an ordinary command whose && and || are plain words until
# ]]: its words are expanded, split and globbed like any arguments, and
# < and > stay redirections.
# Expected by hand: dash has no [[.
[[ a && b ]]; echo "and $?"
[[ a || "" ]]; echo "or $?"
[[ "" && b ]]; echo "empty and $?"
x=1; [[ $x = 1 && -n $x ]] && echo "expanded operands"
[[ a = a ]] && [[ b = b ]] && echo "chained with && outside"
[[ ( a = a ) ]]; echo "parens $?"
[[ ! a = b ]]; echo "not $?"
f() { [[ $1 == x* ]]; }; f xyz; echo "pattern $?"
if [[ -z "" ]]; then echo "in if"; fi
echo b >b; [[ a < b ]]; echo "redirection, not less-than: $?"
x="a b"; [[ $x = "a b" ]] 2>/dev/null; echo "split operand: $?"
[[ "$x" = "a b" ]]; echo "quoted operand: $?"
