# An error in a special builtin ends a non-interactive shell.
# Expected by hand: our message puts the builtin before the line.
echo before
shift abc
echo not reached
