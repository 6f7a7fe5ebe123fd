# UTF-8 text whose continuation bytes equal the shell's internal marker
# values (0x81-0x8A) passes unchanged through assignments and expansions.
x='āĂăĄąĆćĈĉĊ'
echo "$x"
echo $x
y=$x
echo "$y" "${y}"
z="pre${x}post"
echo $z
w=āĂăĄąĆćĈĉĊ
echo "$w" ${w}
echo "${nosuch:-ĈĉĊ}" ${nosuch:-ăĄ} "${x:+ĉ}"
set -- "$x" Ċ
echo "$1" $2 $#
for i in ā Ă "ă Ą"; do printf '<%s>' "$i"; done; echo
printf '%s' "$x" | od -An -tx1
