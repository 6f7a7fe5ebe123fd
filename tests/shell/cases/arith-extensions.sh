# Prefix and postfix increments and decrements, and variables whose value
# is itself an expression, and the comma operator (none of them in dash).
# Expected by hand.
x=5
echo $((x++)) $x $((++x)) $x $((x--)) $((--x)) $x
echo $((1--1)) $((1++1))
y=1
echo $((y+++1)) $y
a=2 b=a c='a*3'
echo $((b+1)) $(($b*3)) $((c+1))
echo $(( x = 4 , x * 2 )) $x $((1,2))
