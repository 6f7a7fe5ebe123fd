# Here-document forms: several on one line, <<- with a tab before the
# delimiter, quoted and partly quoted delimiters, backslash-newline in the
# delimiter and the body, escapes in expanding bodies, empty delimiter,
# bodies in pipelines, functions, $(...), loops and on other descriptors.
x=val
cat <<E1; cat <<-E2; cat <<'E3'
one $x
E1
	two $x
	E2
three $x
E3
cat << "A B"
$x
A B
cat <<E\
OF
cont
EOF
cat <<E
a\$x \\ \" \` \a "$x" '$x' ${x} $(echo sub) `echo bq`
b\
c
E
cat <<''
empty delim

cat <<E | tr a-z A-Z
piped $x
E
cat <<E >out; cat out
redir
E
f() { cat <<X
in function $1
X
}; f arg; f again
cat <<-	E
	tab body
		two tabs
	E
cat <<E
${x#v} $((1+2)) ${x:+"q"} "${x:+"q"}" ${x:+'q'}
E
cat <<E 3<<F
E
F
echo "$(cat <<E
in sub $x
E
)"
cat <<E
E
echo end
cat <<'E'
\$x \\
E
cat <<E
line with E
 E
E
cat <<E; echo after
E
cat <<"E"x
body
Ex
cat <<E
`echo "bq \$x"`
E
