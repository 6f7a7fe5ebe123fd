# Runtime errors name the script and the line and the script goes on.
# Expected by hand: our messages say "line N" and put a builtin's name
# first; dash leaves LINENO empty.
echo one
nosuch
echo two

cd /nonexistent
f() {
  nosuch_in_f
}
f
echo "$LINENO"
