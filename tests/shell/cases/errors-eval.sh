# Errors inside eval name eval in the message, with the line of the eval;
# a syntax error in eval (a special builtin) ends the script.
# Expected by hand: our message format.
echo before
eval nosuch
echo "status $?"
eval 'fi'
echo not reached
