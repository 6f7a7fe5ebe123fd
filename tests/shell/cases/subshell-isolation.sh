# Subshells and command substitutions do not change the parent.
x=1
(x=2; echo "in $x")
echo "out $x"
y=$(x=3; echo $x)
echo "$y $x"
{ x=4; }
echo "group $x"
echo a | read z
echo "[${z-unset}]"
(cd /; echo "$PWD")
[ "$PWD" != / ] && echo "cwd kept"
(set -e; false; echo no)
echo "sub status $?"
