# Assigning to a read-only variable is an error with status 1 that ends
# the script (dash uses status 2).
# Expected by hand.
readonly r=1
echo "$r"
r=2
echo not reached
