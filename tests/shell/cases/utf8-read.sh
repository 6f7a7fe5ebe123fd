# Marker bytes through read, with and without -r and splitting.
read a b <<EOF
āĂ ăĄ ąĆ
EOF
echo "[$a][$b]"
read -r c <<'EOF'
Ĉ\ĉ
EOF
echo "[$c]"
printf 'Ċ\201x\n' | { read d; printf '%s' "$d" | od -An -tx1; }
IFS=: read e f <<EOF
ā:Ă:Ċ
EOF
echo "[$e][$f]"
