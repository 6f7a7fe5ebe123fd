# Here-document delimiters and continuation lines: delimiters holding $,
# backquotes, blanks, empty quotes and braces are taken literally; in an
# expanding body a backslash-newline joins lines, so the joined line is
# neither a delimiter nor tab-stripped; quotes in the body are plain, but
# inside ${...} they quote (and hide a '}'); a $ before a quote or at the
# end of a line, and $'...', are plain in a body.
x=val
cat <<$x
dollar delim $x
$x
cat <<`a`
bq delim $x
`a`
cat << 'a b'
spaced $x
a b
cat <<-"T"
		quoted strip $x
	T
cat <<E""
empty quotes $x
E
cat <<${x}
braced
${x}
cat <<E;cat <<E
one
E
two
E
cat <<E
	tab kept $x
E
cat <<E
\
joined \
lines $x
E
cat <<E
$x\
E
E
cat <<"E"
literal \
E
echo "${x}"
cat <<E
a "quoted" 'single' $x "${x}" '${x}' "$(echo "q")"
E
cat <<E
${x+"alt"} ${u-'def'} ${u-"d e"}
E
cat <<-E
	a\
	b
	E
cat <<-E
	q\\
	E
cat <<E
${u:-"a}b"} ${u:-"x y"} "${u:-"q"}" ${x:-\"} "${u-"}"}"
E
cat <<E
$
a$
$"x" $'y' $( echo "z" ) $((1)) ${#} $1x $@ \$
E
