# read: splitting into names, the rest into the last name, backslashes,
# -r, REPLY, and end of file.
read a b <<EOF
one two three four
EOF
echo "[$a][$b]"
read a b c <<EOF
  x  
EOF
echo "[$a][$b][$c]"
read a <<'EOF'
back\slash \
continued
EOF
echo "[$a]"
read -r a <<'EOF'
back\slash \
EOF
echo "[$a]"
IFS=: read x y <<EOF
a:b:
EOF
echo "[$x][$y]"
IFS=: read x y <<EOF
a:b:c:
EOF
echo "[$x][$y]"
printf 'partial' | { read p; echo "$? [$p]"; }
