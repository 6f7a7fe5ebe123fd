# Marker bytes through the forms dash does not have: replacement,
# substrings (which count bytes) and $'...'.
# Expected by hand.
x='āĂăĄ'
echo ${x/Ă/-} ${x//ă/=} ${x:2:4} ${x: -2}
y=$'\xc4\x88'
echo "$y" ${#y}
