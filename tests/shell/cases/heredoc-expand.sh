# An expanding body: parameters, substitutions and arithmetic; backslash
# only before $ ` \ and newline; quotes are ordinary characters.
x=val
cat <<EOF
$x ${x} $(echo sub) `echo bq` $((1+2))
\$x \\ \` \q "\$x" "$x" '$x'
joined \
line
${x:-"def"} ${nosuch:-"def"}
EOF
