# Marker bytes in ${x#...} and friends and in ${#x} (a byte count).
x='āĂăĄąĆćĈĉĊ'
echo ${x#ā} ${x%Ċ}
echo ${x##*Ą} ${x%%ą*}
echo ${x#"āĂ"} ${x%"ĉĊ"}
p=ăĄ
echo ${x#*$p} ${x%$p*}
echo ${#x}
