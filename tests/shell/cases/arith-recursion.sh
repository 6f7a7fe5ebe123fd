# A variable whose value refers back to itself: an error, not a crash.
# Expected by hand: dash rejects the nested expression instead.
x='y+1' y='x+1'
echo $((1+1))
echo $((x))
echo not reached
