# "$@" with no positional parameters gives no field at all, but joined
# with other text it is one field; "$*" gives one empty field.
set --
for a in "$@"; do echo "loop <$a>"; done
set -- "$@"
echo $#
set -- x"$@"
echo $# "<$1>"
set --
f() { echo $#; }
f "$@"
f "$@" ""
f "$*"
f $@ $*
echo "[$*]" "[$@]"
