# Quotes nested inside "${...}": inner double quotes hide a '}', single
# quotes stay literal, escaped braces, and the operand's own expansions.
f() { printf '<%s>' "$@"; echo; }
unset u
x=1 y='a b'
f "${u:-"}"}" "${u:-"a}b"}" "${u:-'}'}" "${u:-\}}" ${u:-\}}
f "${u:-"x y"}" ${u:-"x y"} ${u:-'$y'} "${u:-'q'}" "${x:+'a b'}"
f "${u:-$(echo "a b")}" ${u:-$(echo "a b")} "${u:-`echo "b q"`}"
f ${u:-$y} "${u:-$y}" ${u:-"$y"} "${u-${x:+deep ${y}}}"
set -- ${u:-a b c}; echo $#
set -- "${u:-a b c}"; echo $#
set -- ${u:-"a b" c}; echo $#
v=abc
f ${v%"${v#?}"} ${v#"${v%?}"} "${v#"a"}" "${v#'a'}" ${v#\a}
t='x}y'
f ${t%\}*} "${t#*\}}" "${t%"}"*}"
IFS=:; z='1:2'; f ${u:-$z} ${u:-"$z"} "${u:-$z}"
