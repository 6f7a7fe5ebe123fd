# Single quotes keep everything; double quotes keep all but $ ` \ ;
# a backslash outside quotes makes the next character literal.
x=val
printf '%s\n' '$x \ "q"' "$x \$x \\ \` \q \"" \$x a\ b \\ "'$x'"
printf '%s\n' "a
b" 'c
d'
printf '%s\n' a\
b "c\
d"
printf '%s\n' "" '' "$nosuch" x"" ""y
set -- "" '' $nosuch
echo $#
