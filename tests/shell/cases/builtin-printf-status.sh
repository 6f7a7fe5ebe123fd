# printf: an invalid number or an invalid format gives status 1.
# Expected by hand: the messages are the printf applet's own.
printf '%d\n' 12 abc
echo "status $?"
printf 'a%kb\n'
echo "status $?"
printf '%s-%s\n' a b c
echo "status $?"
