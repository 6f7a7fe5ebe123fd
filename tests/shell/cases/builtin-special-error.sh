# An error in a special builtin ends a non-interactive shell.
echo before
shift abc
echo not reached
