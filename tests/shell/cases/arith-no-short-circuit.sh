# Both sides of && || and ?: are always evaluated, so an assignment in
# the branch that is not taken still happens (dash short-circuits).
# Expected by hand: this is how our arithmetic is defined.
x=0 y=0 z=0
echo $((0 && (x=1))) $x
echo $((1 || (y=2))) $y
echo $((1 ? 5 : (z=3))) $z
