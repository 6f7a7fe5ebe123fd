# Runaway recursion and very deep nesting end with an error status, not a
# crash (a status of 128 or more would be a signal).
f() { f; }
(f) 2>/dev/null
s=$?
[ $s -ge 1 ] && [ $s -lt 128 ] && echo "recursion: error, not a crash"
s=
i=0
while [ $i -lt 3000 ]; do s="$s("; i=$((i+1)); done
(eval "$s") 2>/dev/null
s=$?
[ $s -ge 1 ] && [ $s -lt 128 ] && echo "unclosed nesting: error, not a crash"
w=$(head -c 300000 /dev/zero | tr '\0' x)
eval "v=$w"
echo ${#v}
