# Pathname expansion of expansion results: unquoted values with pattern
# characters, IFS holding a pattern character, noglob, "$@" in an operand,
# patterns built from several parts, $(...) output, quoted parts that
# keep their characters literal.
mkdir w; cd w
f() { printf '<%s>' "$@"; echo " $#"; }
touch a.c b.c 'x*y' '\*' s
set -- a 'b c'; f ${u:-"$@"}; f "${u:-"$@"}"; f ${u:-$@}; f ${u-"$*"}
IFS='*'; x='a*b'; f $x; x='*.c'; f $x; unset IFS
x='*.c b'; f $x; set -f; f $x; set +f
x='\*'; f $x; f "$x"
x='[ab].c'; f $x "$x"
x='?'; f $x
IFS=.; x='a.c'; f $x; f *.c; unset IFS
x='*'; y=.c; f $x$y "$x"$y
f $(printf '%s\n' '*.c' 'b')
x='a.c '; f $x*
v='*'; case a.c in $v) echo matches-star;; esac
f "*".c '*'.c \*.c
set -f; case abc in a*) echo "noglob keeps case patterns";; esac
x=abc; echo ${x#a*} ${x%%b*}; for i in *; do echo "[$i]"; done; set +f
