# case patterns: quoted and escaped pattern characters, patterns from
# variables (quoted and not), empty patterns, brackets with ] and -, the
# leading (, comments between items, empty bodies and the missing ;;.
x=ab
case 'a*' in "a*") echo q1;; esac
case 'ab' in "a"*) echo q2;; esac
case 'a*' in a\*) echo q3;; esac
case 'ab' in 'a?') echo no;; a?) echo q4;; esac
p='a?'; case 'ab' in $p) echo q5;; esac; case 'a?' in "$p") echo q6;; esac
case x in [[:alpha:]]) echo q7;; esac
case '\' in \\) echo q8;; esac
case '\' in '\') echo q9;; esac
case '\' in "\\") echo q10;; esac
p='\*'; case '*' in $p) echo q11;; esac; case 'a' in $p) echo no;; *) echo q12;; esac
case 'x' in $u) echo no;; '') echo no;; *) echo q13;; esac
case '' in $u) echo q14;; esac
case - in [a-]) echo q15;; esac
case ']' in [!]]) echo no;; *) echo q16;; esac
case a in [!]]) echo q17;; esac
case "$x" in (a|ab) echo q18;; esac
case a in
  # comment between items
  a) echo q19
esac
case a in a) ;; esac; echo "empty-body $?"
case a in b) echo no;; a|c) echo q20;; esac
case $x in ${x%b}*) echo q21;; esac
case "a b" in a\ b) echo q22;; esac
case x in
(x)
  echo q23
  ;;
(*) echo no;;
esac
