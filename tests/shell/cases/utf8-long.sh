# Marker bytes at every offset of a long command output (read in chunks)
# and of a here-document too large to be written in one go.
x=$(i=0; while [ $i -lt 900 ]; do printf 'aĈ'; i=$((i+1)); done)
echo ${#x}
printf %s "$x" | cksum
y=$x$x$x$x
cat <<EOF | cksum
$y
EOF
v='a*Ĉb'
echo "${v%"*Ĉb"}" "${v#a\*}" ${v%b}
