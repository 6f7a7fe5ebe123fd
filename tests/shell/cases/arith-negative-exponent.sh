# A negative exponent is an error.
echo $((2**-1))
echo not reached
