# Assignments in front of a regular builtin or a function are temporary;
# in front of a special builtin they stay; command removes the special
# property; the temporary values reach programs.
x=1 true
echo "[$x]"
x=2 :
echo "[$x]"
y=3 command :
echo "[$y]"
f() { echo "in f: $z"; }
z=4 f
echo "[$z]"
V=tmp env | grep '^V='
echo "[$V]"
w=5 eval 'echo "in eval: $w"'
echo "[$w]"
