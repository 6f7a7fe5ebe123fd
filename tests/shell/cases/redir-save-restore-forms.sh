# Redirections saved and restored around functions, groups and subshells
# while exec inside them makes lasting changes; loops reading a file while
# their body reads elsewhere; several redirections of one descriptor;
# pipes from groups and subshells with 2>&1 in either order.
f() { exec 5>out5; }; f 2>/dev/null; echo "to five" >&5; exec 5>&-; cat out5
exec 9>&2; g() { exec 2>/dev/null; }; g >/dev/null; ls /nonexistent_q; exec 2>&9 9>&-
{ exec 6>out6; } >/dev/null; echo six >&6; exec 6>&-; cat out6
( exec 7>out7; echo seven >&7 ); echo seven-parent >&7 2>/dev/null || echo "7 closed in parent"; cat out7
exec 3>&1; { echo a >&3; echo b; } 3>&2 2>/dev/null; echo c >&3; exec 3>&-
echo x 3>&1 1>&3
echo data > in1; while read l; do echo "loop $l"; read other </dev/null; echo "inner [$other]"; done < in1
{ read a; read b; } < in1; echo "a=$a b=$b"
exec 8<in1; read a <&8; echo "8: $a"; exec 8<&-
cat <<E >out9 2>&1; cat out9
doc
E
echo one >o1 >o2; cat o1; cat o2 | wc -c
echo hello | { cat >o3; }; cat o3
: >o4 && echo "truncate ok" && wc -c <o4
{ echo err >&2; } 2>&1 | sed 's/^/piped: /'
( echo sub-err >&2 ) 2>&1 >/dev/null | sed 's/^/only err: /'
echo x | tee o5 >/dev/null; cat o5
exec 4>o6; echo "to4" >&4; (echo "sub to4" >&4); exec 4>&-; cat o6
