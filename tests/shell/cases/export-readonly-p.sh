# export -p / readonly -p listings with single quoting, what the
# environment of a child gets, unset -f / -v.
export V1='it'"'"'s' V2 V3= V4='a b'
export -p | grep '^export V[1-4]'
export | grep '^export V[1-4]='
readonly R='x y' S
readonly -p | grep -E '^readonly (R|S)'
env | grep '^V[1-4]=' | sort
V2=now; env | grep '^V2='
f() { echo f; }; unset -f f; f 2>/dev/null; echo "unset -f $?"
v=1; f() { echo "f still"; }; unset -v f; f
unset -f v; echo "unset -f keeps var [$v]"
unset nosuch; echo "unset missing $?"
unset v; echo "[${v-gone}]"
