# read -d (also -d '' for NUL-ended input), -n, -u, -p and -s off a
# terminal, option and name errors.
# Expected by hand: dash has none of these options.
printf 'abc;def;' | { read -d ';' a; echo "$? [$a]"; read -d ';' b; echo "$? [$b]"; read -d ';' c; echo "$? [$c]"; }
printf 'a b;c d;' | { read -d ';' x y; echo "[$x][$y]"; }
printf 'x\ny;' | { read -d ';' a; echo "[$a]"; }
printf 'a b\0c\0' | { while IFS= read -r -d '' f; do echo "nul [$f]"; done; }
printf 'a\0b\n' | { read x; echo "NUL dropped [$x]"; }
printf 'abcdef' | { read -n 3 a; echo "$? [$a]"; read -n 10 b; echo "$? [$b]"; }
printf 'ab\ncd' | { read -n 5 a; echo "$? [$a]"; }
printf 'a b c\n' | { read -n 3 x y; echo "[$x][$y]"; }
printf 'fd line\n' >f
read -u 3 a 3<f; echo "[$a]"
read -u 9 a 2>/dev/null; echo "closed fd $?"
printf 'hi\n' | { read -p 'prompt> ' a; echo "[$a]"; }
printf 'hi\n' | { read -s a; echo "[$a]"; }
printf 'a b\n' | { read -- a b; echo "[$a][$b]"; }
printf 'raw\\n\n' | { read -rs a; echo "[$a]"; }
(read -u x a); echo "u x $?"
(read -n x a); echo "n x $?"
(read -n -1 a); echo "n -1 $?"
(read -t x a); echo "t x $?"
(read -t -1 a); echo "t -1 $?"
(read -z a); echo "z $?"
(read -d); echo "d missing $?"
echo 'x y' | { read a 'b c'; echo "bad name $?"; }
