# A negative exponent is an error.
# Expected by hand: dash has no **.
echo $((2**-1))
echo not reached
