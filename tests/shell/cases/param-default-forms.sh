# The - :- = := + :+ forms on unset, empty and set variables.
unset u
e=
s=val
echo "[${u-d}] [${e-d}] [${s-d}]"
echo "[${u:-d}] [${e:-d}] [${s:-d}]"
echo "[${u+a}] [${e+a}] [${s+a}]"
echo "[${u:+a}] [${e:+a}] [${s:+a}]"
echo "[${u=n1}] [$u]"
echo "[${e=n2}] [$e]"
echo "[${e:=n3}] [$e]"
echo "[${s:=n4}] [$s]"
unset u
: ${u:=$s-$e}
echo "$u"
echo ${nosuch:-$(echo from sub)} ${s:+"alt $s"}
