# NUL bytes in command substitution output are dropped: they neither cut
# the value short nor split fields, also inside here-documents.
x=$(printf "a\000b"); echo "$x" | od -An -c
set -- $(printf "c\000d e"); echo $#; printf "<%s>" "$@"; echo
echo "$(printf "f\000g")"
cat <<E | od -An -c
$(printf "h\000i")
E
