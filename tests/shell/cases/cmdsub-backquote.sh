# Backquotes: backslash before $ ` \ is removed inside them, escaped
# backquotes nest, and they work inside double quotes.
x=val
echo `echo a`
echo "`echo b c`"
echo `echo \`echo nested\``
echo `echo \$x` `echo $x`
echo "`echo \"dq\"`"
printf '%s\n' `printf '%s' 'a\\b'`
echo `echo one
echo two`
y=`printf 'z\n\n'`
echo "[$y]"
