# A redirection error on a special builtin ends the script too.
echo before
: <nosuch
echo not reached
