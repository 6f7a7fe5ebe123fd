# type and command -v / -V describe names (wording differs from dash).
# Expected by hand: a function is "a function", and command -v
# describes only its first name.
f() { :; }
alias a='echo x'
type cd : if f a nosuch
echo "status $?"
command -v cd f a nosuch
echo "status $?"
command -V if
type cat
