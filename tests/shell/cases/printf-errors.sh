# printf: \c in the format ends all output, bad numbers print 0 and give
# status 1, an unknown conversion stops with status 1, no format is a
# usage error with status 2.
# Expected by hand: dash has no \c in formats and words the errors
# differently.
printf 'a\cb\n'; echo "[c $?]"
printf '%ld %hd %zd|\n' 1 2 3; echo "length modifiers $?"
printf '%d|' 1a 2; echo " bad $?"
printf '%d\n' 9223372036854775808; echo "big $?"
printf '%f\n' abc; echo "float $?"
printf '%d\n' ' 12'; echo "blank $?"
printf '%q\n' 'a b'; echo "q $?"
printf 'x%5%y\n'; echo "width pct $?"
printf; echo "none $?"
printf '%s\n' ok >&-; echo "closed $?"
