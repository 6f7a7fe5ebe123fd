# Variables read and assigned inside $((...)) by the name as it stands in
# the expression: names that are prefixes of each other, unset and empty
# values, locals, and a name longer than 64 bytes.
a=5 ab=7 abc=11 b=
echo $((a+ab*abc)) $((ab-a)) $((abc%ab))
echo $((b+1)) $((unset_name+2))
echo $((a+=3)) $a $((ab*=2)) $ab
f() { local a=1; echo "local $((a+ab))"; }
f
echo "after $((a))"
averyveryveryveryveryveryveryveryveryveryveryveryveryverylongname_x=4
echo $((averyveryveryveryveryveryveryveryveryveryveryveryveryverylongname_x+=1)) $averyveryveryveryveryveryveryveryveryveryveryveryveryverylongname_x
i=0 s=0
while [ $i -lt 100 ]; do s=$((s+i%7)); i=$((i+1)); done
echo $s
