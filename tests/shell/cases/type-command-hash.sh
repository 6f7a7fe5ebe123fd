# type, command -v / -V / -p and hash: every kind of name, remembered
# paths marked for re-check after cd, forgotten when PATH changes.
# Expected by hand: our wording ("a function", " is /path").
f() { :; }
alias ll='ls -l'
type -v cd f ll nosuch; echo "type -v $?"
type for '{' '!' export . ll; echo "type $?"
command -V f; command -V cd; command -V exec; command -V if; command -V ll
command -V a b; echo "one name $?"
command -v f if ll; command -v; echo "none $?"
command -v ./type-command-hash.sh; command -v /nonexistent; echo "slash $?"
command -p -v ls; PATH=/nonexistent command -p ls -d /
cmd() { echo function; }; command cmd; echo "command skips functions $?"
echo() { printf 'shadow\n'; }; command echo real; unset -f echo
hash; echo "hash empty $?"
ls >/dev/null; cat </dev/null; hash
cd /; hash; cd - >/dev/null
PATH=/bin:/usr/bin; echo "after PATH [$(hash)]"
ls >/dev/null; hash
hash cat nosuchcmd; echo "hash names $?"
hash -r; echo "after -r [$(hash)]"
