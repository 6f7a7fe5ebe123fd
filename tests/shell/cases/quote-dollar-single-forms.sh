# $'...' corners: escaped quotes, "$'x'" staying literal in double quotes,
# short and bad \x, three-digit octal limits, a NUL that is dropped, other
# backslash pairs kept, quoted pattern characters, use in ${...} operands.
# Expected by hand: dash has no $'...'.
f() { printf '<%s>' "$@"; echo; }
f $'a\'b' "$'x'" $'\x41' $'\x' $'\xg' $'\x414' $'\0101' $'\1010' $'\"' $'\c' $'\\'
f $'\x4' $'\r' $'a\0b' | od -An -c | tr -s ' '
f $'' x$'y'z $'*' $'a b' ${u:-$'a\tb'}
case '*' in $'*') echo lit-star;; esac
case 'a' in $'*') echo no;; *) echo star-quoted;; esac
x=$'1\n2'; f "$x"
f $'\e' $'\E' $'\u41' $'\08'
