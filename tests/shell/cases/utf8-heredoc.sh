# Marker bytes in here-document bodies, literal and expanding.
x='ĈĉĊ'
cat <<EOF
ā Ă $x ${x} $(echo ă) Ą
EOF
cat <<'EOF'
ą Ć $x ć
EOF
cat <<-EOF
	ĉ $x
	EOF
