# Runaway recursion and very deep nesting end with one diagnostic and an
# error status, not a crash (a signal, or a sanitizer report, would show
# as a status of 128 or more or as extra lines).
check() {
  n=$(wc -l <err)
  first=$(head -n 1 err)
  if [ $1 -ge 1 ] && [ $1 -lt 128 ] && [ $n = 1 ] && [ "${first#"$0: "}" != "$first" ]; then
    echo "$2: an error, not a crash"
  else
    echo "$2: status $1, $n lines:"; cat err
  fi
}
f() { f; }
(f) 2>err
check $? recursion
s=
i=0
while [ $i -lt 3000 ]; do s="$s("; i=$((i+1)); done
(eval "$s") 2>err
check $? "unclosed nesting"
w=$(head -c 300000 /dev/zero | tr '\0' x)
eval "v=$w"
echo ${#v}
