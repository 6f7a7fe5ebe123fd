# Values past 64 KB, whose expansion is unquoted in its own buffer: quoted
# and glob patterns, marker bytes and backslashes, trims.
x=$(head -c 100000 /dev/zero | tr '\0' '*')
y="a${x}b"
case "$y" in "a${x}b") echo quoted match;; *) echo no;; esac
case "a${x}c" in "a${x}b") echo wrong;; *) echo quoted no match;; esac
case "$y" in a*b) echo glob match;; esac
z=$(printf '%s\201\212\\' "$x")
echo ${#z}
[ "${z%\\}" = "$x$(printf '\201\212')" ] && echo trim ok
w=${y#a}; echo ${#w}
