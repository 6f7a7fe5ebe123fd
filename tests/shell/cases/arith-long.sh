# A very long expression is evaluated without overflowing the stack.
e=$(seq -s + 1 100000)
echo $(($e))
e=$(seq -s - 1 50000)
echo $(($e))
