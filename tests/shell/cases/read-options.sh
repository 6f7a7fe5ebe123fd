# read -d, -n, -t, and REPLY without names (not in dash).
# Expected by hand.
printf 'one,two' | { read -d , a; read -d , b; echo "[$a][$b] $?"; }
printf 'abcdef\n' | { read -n 2 a; read -n 10 b; echo "[$a][$b]"; }
printf 'x\\,y,z' | { read -d , a; echo "[$a]"; }
printf 'x\\,y,z' | { read -r -d , a; echo "[$a]"; }
echo now | { read -t 5 a; echo "$? [$a]"; }
{ sleep 2; echo late; } | { read -t 1 a; echo "$? [${a-unset}]"; }
echo ready | { sleep 1; read -t 0; echo "poll $?"; }
{ sleep 2; } | { read -t 0; echo "poll $?"; }
read <<EOF
  reply  keeps  blanks  
EOF
echo "[$REPLY]"
echo 'a\b c' | { read -r; echo "[$REPLY]"; }
