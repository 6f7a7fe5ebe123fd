# ** raises to a power and is right associative (not in dash).
echo $((2**10)) $((2**3**2)) $((3**0)) $((-2**2))
x=2
echo $((x**=3)) $x
