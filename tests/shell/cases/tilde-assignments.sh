# Tildes in assignments: after the = and after each :, but not after a
# second = or inside a word; quoted ones stay; in for lists only at the
# start of a word.
HOME=/hh
x=a~b; echo "$x"
x=a:~; echo "$x"
x=~:a:~/b:"~":\~; echo "$x"
x=~root; echo "$x"
x=a=~; echo "$x"
x="~"; echo "$x"
x=${u:-~}; echo "$x"
export e=:~; echo "$e"
for v in ~ x~ ~/a:~; do echo "$v"; done
