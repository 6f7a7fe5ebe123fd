# Runtime errors name the script and the line and the script goes on.
echo one
nosuch
echo two

cd /nonexistent
f() {
  nosuch_in_f
}
f
echo "$LINENO"
