# Trim patterns: escaped and quoted pattern characters, brackets holding
# * [ and ], patterns from variables quoted and not, shortest and longest
# on runs of the same character, newlines, empty and unset values.
f() { printf '<%s>' "$@"; echo; }
v='a\b'; p='a\'; f "${v#"$p"}" "${v#a\\}" "${v#*\\}" "${v%\\*}"
v='a*b?c[d]'; f "${v#*\*}" "${v#*[*]}" "${v%\?*}" "${v%'['*}" "${v##*[[]}" "${v%%[]]}"
p='[*]'; f "${v#*$p}" "${v#*"$p"}"
v='/a/b/c/'; f "${v%/}" "${v%%/*}" "${v#/}" "${v##*/}" "${v%/*/}"
v='aaa'; f "${v#a*}" "${v##a*}" "${v%*a}" "${v%%*a}" "${v#"a"*}" "${v%a"*"}"
v='x.tar.gz'; e='.gz'; f "${v%$e}" "${v%"$e"}" "${v%.*}" "${v%%.*}" "${v#*.}" "${v##*.}"
v='--ab--'; f "${v#-}" "${v##-}" "${v#--}" "${v%[-]}" "${v##[-]*}"
v='ab'; f "${v#?}" "${v##??}" "${v#???}" "${v%?}" "${v%%??}"
v=$(printf 'a\nb'); f "${v#*
}"
v=; f "${v#*}" "${v%%*}" "${v#x}"
f "${u#a}" "${u%%*}"
