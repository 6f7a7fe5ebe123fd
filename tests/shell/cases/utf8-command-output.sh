# Command output holding the marker bytes, quoted and unquoted, through
# $(...) and backquotes.
x=$(printf '\201\202\203\204\205\206\207\210\211\212')
printf '%s' "$x" | od -An -tx1
printf '%s' $x | od -An -tx1
y=`printf 'a\210b\201c'`
printf '%s' "$y" | od -An -tx1
echo $(echo 'āĂăĄąĆćĈĉĊ') "$(echo Ĉĉ)"
echo `echo Ċ`
