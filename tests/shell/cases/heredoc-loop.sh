# A here-document in a loop is expanded on each iteration.
for i in 1 2 3; do
  cat <<EOF
item $i
EOF
done
i=0
while [ $i -lt 2 ]; do
  read v <<EOF
v$i
EOF
  echo "$v"
  i=$((i+1))
done
