# A redirection error on a special builtin ends the script too.
# Expected by hand: the failed redirection gives status 1 (dash 2) and
# our wording for the missing file.
echo before
: <nosuch
echo not reached
