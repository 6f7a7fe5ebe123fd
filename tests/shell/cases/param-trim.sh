# The # ## % %% forms, with patterns, quoted patterns and patterns from
# variables.
v=abcabc
echo ${v#*b} ${v##*b} ${v%b*} ${v%%b*}
echo ${v#x} ${v%x} ${v#} ${v%}
p=/usr/lib/file.tar.gz
echo ${p##*/} ${p%/*} ${p%%.*} ${p%.*} ${p#*.}
s='a*b*c'
echo ${s#"a*"} ${s%'*'c} ${s#a\*} ${s##*\*}
pat='a*'
echo ${s#$pat} ${s#"$pat"}
echo ${v#[ab]} ${v%[bc]} ${v##[!x]*}
d=2024-01-02
echo ${d%%-*} ${d#*-} ${d##*-}
