# ${#...} of special parameters: ${#}, ${#?}, ${##}, and ${#@} / ${#*},
# which count the parameters joined by the first IFS character.
set -- one two three
echo ${#} ${##} ${#1} ${#3} ${#4} ${#@} ${#*} "${#@}"
false; echo ${#?}
IFS=; echo ${#*}
IFS=:; echo ${#*}
unset IFS; echo ${#@}
set --; echo ${#@} ${#*} ${#}
set -- "$(printf 'a\tb')"; echo ${#1} ${#@}
