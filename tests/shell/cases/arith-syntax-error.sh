# A malformed expression: "arithmetic syntax error".
# Expected by hand: the message is ours.
x=1
echo $((x + + ))
echo $((2 3))
echo not reached
