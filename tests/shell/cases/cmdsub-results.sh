# Command substitution results: empty substitutions run nothing (status
# 0), the status of assignment-only commands comes from the last
# substitution, trailing newlines go but leading ones and tabs stay.
x=$(); echo "[$x]"; false; x=$(); echo "empty status $?"
x=$( ); y=` `; z=$(# only a comment
); echo "[$x$y$z]"
false; x=`false`; echo "bq status $?"
x=$(exit 5) y=$(exit 6); echo "last of two $?"
x=$(exit 5) true; echo "with command $?"
echo "$(printf 'a\n\n')|" "`printf 'b\n\n'`|"
echo "$(printf '\n\na')|"
x=$(printf 'tab\t'); echo "[$x]"
set -- $(printf ' a  b ')
echo $#
echo $(echo "  spaced  out  ")
echo "$(echo "  spaced  out  ")"
