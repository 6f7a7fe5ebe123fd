# A here-document larger than one pipe buffer.
x=$(head -c 100000 /dev/zero | tr '\0' a)
cat <<EOF | wc -c
$x
$x
EOF
cat <<EOF | tr -d a
start
$x
end
EOF
