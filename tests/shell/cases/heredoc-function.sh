# A function body holding a here-document is expanded anew at each call.
f() {
  cat <<EOF
body $1
EOF
}
f a
f b
g() { cat <<-E
	tabbed $1
	E
}
g c
h() {
  while read l; do echo "h: $l"; done <<'X'
$1 stays
X
}
h d
