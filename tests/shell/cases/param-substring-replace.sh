# ${v:off:len} and ${v/pat/rep}, ${v//pat/rep}: negative offsets and
# lengths, arithmetic in them, empty and missing parts, patterns with
# wildcards, quoted or escaped pattern characters and patterns from
# variables, slashes in patterns, and ${!v} / ${v@} being bad substitutions.
# Expected by hand: dash has neither form.
f() { printf '<%s>' "$@"; echo; }
v=hello
f ${v:1:3} ${v: -2} ${v:1:-1} "${v:10}" ${v:0} ${v:(-3):2} ${v:2+1} "${v:1:0}" "${v:1:-10}"
f "${u:1}" "${v:$((1)):${#v}}"
i=2; f ${v:i} ${v:i:i} ${v:x}
f ${v::2} ${v:} "${v:1:}" ${v:-2:1}
n=12345; f ${n:1:2} ${n: -1} ${n:-1}
v=aXbXc
f ${v/X/-} ${v//X/-} ${v/} ${v//} ${v/X} ${v//X} "${v/X/ }"
f ${v/*/all} ${v//?/.} ${v/b*/B} ${v//[Xc]/_} ${v/#a/A}
p='X'; r='<>'; f ${v//$p/$r} "${v//"$p"/"$r"}"
s='a*b'; f "${s/\*/star}" "${s/'*'/star}" "${s/*/x}" "${s//[*]/s}"
w='a/b/c'; f ${w//\//:} "${w/\//-}"
q='x y z'; f ${q// /_} "${q/ /}"
e=; f "${e/x/y}" "${u//x/y}"
d=aaa; f ${d/a/b} ${d//a/b} ${d//aa/b} ${d/a*/b} ${d//*/b}
t='ab${x}'; f "${t/\$\{x\}/X}"
z='a.b.c'; pat='.'; f ${z//$pat/-} ${z//"$pat"/-}
g='[x]'; f "${g/[x]/Y}" "${g/\[x\]/Y}"
(f ${v:1:2:3}) 2>&1
(f ${!v}) 2>&1
(f ${v@}) 2>&1
