# ** raises to a power and is right associative (not in dash).
# Expected by hand.
echo $((2**10)) $((2**3**2)) $((3**0)) $((-2**2))
x=3
echo $((x**2)) $((2**x))
