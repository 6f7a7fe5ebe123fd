# $'...' decodes the usual escapes, \x and octal, but leaves \e as it is.
# Expected by hand: dash has no $'...'.
printf '%s|' $'a\tb' $'\x41\101' $'\e' $'q\'s' $'\q' $'n\0m'; echo
