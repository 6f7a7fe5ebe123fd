# Any quoting in the delimiter keeps the body literal.
x=val
cat <<'A'
$x `echo no` \$x \\
A
cat <<"B"
$x $(echo no)
B
cat <<\C
$x
C
cat <<E"O"F
$x
EOF
cat <<EOF
$x
EOF
