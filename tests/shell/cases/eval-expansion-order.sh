# Order of expansion in a simple command: arguments first, then
# redirection targets (with their side effects), then assignments, which
# therefore see the redirections; assignments apply left to right.
x=$(echo assign-side >&2) true 2>/dev/null
echo $(echo arg-side >&2) 2>/dev/null
x=$(echo only-assign >&2) 2>/dev/null
i=1; echo $i >f$((i+=1)) $((i+=1)); echo "i=$i"; ls f2 f3 2>/dev/null
i=1; j=$((i+=1)) echo $i; echo "after $i"
unset k; k=1 k=$((k+1)) sh -c 'echo "env k=$k"'
a=1; a=2 b=$a; echo "$a $b"
set -- p; v=$1 set -- q; echo "$1"
cat f3
