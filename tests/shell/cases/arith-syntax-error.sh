# A malformed expression: "arithmetic syntax error".
x=1
echo $((x + + ))
echo $((2 3))
echo not reached
