# ulimit: -a lists every resource letter, -S/-H, attached values, several
# resources at once, unlimited, a plain operand means -f, errors.
# Expected by hand: our resource table and wording.
ulimit -a | sed 's/).*/)/'
ulimit -S -n 100; ulimit -n; ulimit -Sn; ulimit -H -n >/dev/null && echo "hard shown"
ulimit -n80; ulimit -n
ulimit -c 0 -n 50; ulimit -c -n
ulimit -f unlimited; ulimit -f; ulimit
ulimit 1000; ulimit -f; ulimit -H -f
ulimit -S -t 100; ulimit -t
ulimit -n x; echo "bad number $?"
ulimit -Z; echo "bad option $?"
ulimit -H -n 10; echo "below soft $?"
ulimit -n
for l in c d e f i l m n q r s t u v x; do
  v=$(ulimit -S -$l); ulimit -S -$l "$v" && [ "$(ulimit -S -$l)" = "$v" ] && printf '%s ' $l
done; echo
(ulimit -f 2; head -c 3000 /dev/zero >big 2>/dev/null); wc -c <big
