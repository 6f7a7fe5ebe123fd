# read: IFS splitting into several names, the rest with its inner
# separators in the last name, trailing delimiters, backslashes.
printf '  a   b  \n' | { read x y z; echo "[$x][$y][$z]"; }
printf 'a:b::c\n' | { IFS=: read w x y z; echo "[$w][$x][$y][$z]"; }
printf 'a : b\n' | { IFS=' :' read x y z; echo "[$x][$y][$z]"; }
printf ' a,b ,\n' | { IFS=' ,' read x y; echo "[$x][$y]"; }
printf 'a,b ,  \n' | { IFS=', ' read x y; echo "[$x][$y]"; }
printf 'a,b , ,\n' | { IFS=', ' read x y; echo "[$x][$y]"; }
printf 'a,b,,\n' | { IFS=, read x y; echo "[$x][$y]"; }
printf 'a b ,c ,\n' | { IFS=', ' read x y; echo "[$x][$y]"; }
printf '  x y  \n' | { IFS= read x y; echo "[$x][$y]"; }
printf 'a\\\nb c\n' | { read x y; echo "[$x][$y]"; }
printf 'a\\\nb c\n' | { read -r x y; echo "[$x][$y]"; }
printf 'a\\ b c\n' | { read x y; echo "[$x][$y]"; }
printf 'a\\:b:c\n' | { IFS=: read x y; echo "[$x][$y]"; }
printf 'one\ntwo\n' | { read a; read b; echo "[$a][$b]"; }
printf '' | { read a; echo "$? [${a-unset}]"; }
printf 'a b' | { read x y; echo "$? [$x][$y]"; }
