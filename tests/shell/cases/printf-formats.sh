# printf: flags, widths and precisions (also from *), every conversion,
# %b escapes, reuse of the format, missing arguments, character codes.
printf '[%5s][%-5s][%.2s][%*s][%-*s][%.*s]\n' ab ab abc 4 x 4 y 2 xyz
printf '[%d][%5d][%-5d][%05d][%+d][% d][%x][%X][%o][%#x][%#o][%u]\n' 1 2 3 4 5 6 255 255 8 255 8 7
printf '[%i][%d][%d]\n' 010 0x10 -0
printf '[%c][%c]\n' abc 1
printf '[%s]\n'
printf '[%d][%s]\n'
printf '[%b]\n' 'a\tb' 'c\\d' 'e\0101f' 'g\101'
printf '[%b]' 'x\cy'; echo
printf '%s\n' a b c
printf '%s %s\n' a b c
printf '\101\n\\\a' | od -An -c
printf '%%\n'
printf '%d %d\n' "'A" '"B'
printf '%.3f %e %g %E %G\n' 3.14159 1234.5 0.0001 1234.5 1e10
printf '%5.1f|%-10.3e|\n' 2.5 1
printf '%x %u\n' -1 -1
printf -- '%s\n' dashdash
printf '%s\n' -- x
printf '%s %d|\n' x
printf '%d|\n' ''
printf '%.0s' ignored; echo "[dot0]"
printf '%*d|%-*d|\n' -5 3 3 4
printf '%-+5d|\n' 3
