# Here-documents inside $(...), including a body with a ")".
x=$(cat <<EOF
in sub $((1+1))
a ) paren
EOF
)
echo "$x"
y=$(cat <<'E'; echo after
literal $x
E
)
echo "$y"
echo "$(cat <<E
inline
E
)"
