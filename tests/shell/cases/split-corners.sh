# Field splitting corners: white and non-white IFS, empty fields, leading
# and trailing separators, empty IFS, unset IFS, quoted parts that join,
# separators next to literal text.
f() { printf '<%s>' "$@"; echo " $#"; }
x='  a  b  '; f $x
IFS=' :'; x=' :a: :b:: '; f $x
IFS=':'; x=':a::b:'; f $x; x='a:'; f $x; x=':'; f $x; x='::'; f $x
IFS=' '; x='a\ b'; f $x
IFS=; x='a b'; f $x; f $x$x; set -- 'p q' r; f $*; f $@; f "$*"
unset IFS; x=' a	b
c '; f $x
IFS=x; v=axbxxc; f $v; f "$v"; f ${v}y; f y${v}
IFS=' '; e=; f $e; f "$e"; f $e$e; f ''$e; f $e''
IFS=': '; x='a : b'; f $x
IFS=' '; set -- 'a b' 'c'
for i in $*; do printf '[%s]' "$i"; done; echo
for i in "$*"; do printf '[%s]' "$i"; done; echo
IFS=,; f $(echo 1,2,,3)
unset IFS; f ${u:-a b} "${u:-a b}" ${u:-"a b"}
set -- a b; f "$@$@" "x$@y" "$*$*"
IFS=:; x=':'; f a${x}b; f ${x}b; f a${x}; f "a"$x"b"; f $x$x; f ''$x''
y='a: :b'; IFS=': '; f $y; f x${y}x
IFS=' '; z=' '; f a${z}b; f ${z}b; f a${z}; f ''${z}''
IFS=:; set -- 'a:b' c; f $*; f $@; f "$*"; f ${*}x
