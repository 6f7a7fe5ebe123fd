# $@ and $* in every setting: empty parameters, ${@:-x} and ${*:+y},
# assignments, IFS joins, here-documents, loops, several "$@" in one
# word, case subjects, test operands, $(...) and an empty IFS.
f() { printf '<%s>' "$@"; echo " $#"; }
set -- '' ''; f $@; f "$@"; f $*; f "$*"; f ${1}${2}; f "${@}"
set -- a 'b c' ''; f "${@:-x}" "${@+p}" ${*:-} "${*:+y}"
x=$*; f "$x"; y=$@; f "$y"; IFS=:; x=$*; f "$x"; unset IFS
set -- 1 2 3; IFS=-; f "$*" $* "$@"; z="$*"; f $z; unset IFS
cat <<E
here: $@ | $* | "$@"
E
set --; f "$@" "$*" $*
set -- a; f "${@}x" "x${@}"
set -- 'a b'; for i in "$@"; do f "$i"; done; for i in $@; do f "$i"; done
set -- x y; f "$@" "$@"; f "$@""$@"; f "$1$@$2"
case "$*" in 'x y') echo case-star;; esac
case $@ in 'x y') echo case-at;; esac
[ "$*" = "x y" ] && echo test-star
f "$(echo "$@")"
IFS=''; set -- 'a b' c; f $@; f $*; f "$*"; unset IFS
