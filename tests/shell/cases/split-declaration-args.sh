# Assignments and the name=value arguments of export, readonly and local
# are neither split nor globbed (also when export comes from an expansion
# or after command); tildes after = expand.
mkdir w; cd w; touch a b
x=*; echo "$x"
HOME=/hh; export y=* z=~/q; echo "$y"
v='1 2'; export w=$v; echo "$w"
readonly r=$v; echo "$r"
f() { local l=$v m=*; echo "$l|$m"; }; f
e=export; ($e k=$v 2>/dev/null; echo "k [$k]")
command export c=$v; echo "c [$c]"
echo "$z"
