# Tilde expansion: at the word start, after = and : in assignments, in
# ${...} operands, ~user, unknown users, empty or unset HOME, quoted forms.
HOME=/h
f() { printf '<%s>' "$@"; echo; }
f ~ ~/x "~" \~ ~"/x" x~ a=~ ~: ~/"a b"
a=~/b:~/c; f $a
b=x:~; f "$b"
f ${u:-~} "${u:-~}" ${u:-~/z}
f ~root ~root/x ~nosuchuserxyz ~nosuchuserxyz/a
export c=~; f $c
HOME=; f ~ ~/a
unset HOME; f ~
HOME=/h
for t in ~ ~/q; do f $t; done
case /h in ~) echo tilde-case ;; esac
case '~' in ~) echo no ;; '~') echo quoted-tilde ;; esac
