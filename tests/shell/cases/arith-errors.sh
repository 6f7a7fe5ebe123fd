# An arithmetic error is a shell error: message with the line, status 2,
# and the script ends.
# Expected by hand: the message is ours (dash words it differently).
echo $((4/2))
echo $((1/0))
echo not reached
