# case subjects and patterns from expansions: a | from a variable is
# literal, quoted parts of a pattern are literal, the subject is not
# globbed, and the statuses of empty bodies, no match and failing bodies.
p='a|b'; case a in $p) echo no;; *) echo "bar from variable is literal";; esac
case 'a|b' in $p) echo "matches a|b text";; esac
case 'a*b' in a"*"b) echo "quoted star in middle";; esac
case 'axb' in a"*"b) echo no;; a*b) echo "unquoted star";; esac
x='*'; case anything in $x) echo "star from variable";; esac
case '*' in "$x") echo "quoted star from variable";; esac
case '[' in [) echo "lone bracket";; esac
case 'ab' in [a]b|x) echo "bracket then alt";; esac
case '' in '') echo "empty subject";; esac
case x in *) echo "star"; ;; esac
case ~ in "$HOME") echo "tilde subject";; esac
s='*'; case $s in '*') echo "subject not globbed";; esac
case "a b" in "a b") echo "blank in subject";; esac
case x in (x) ;; esac; echo "status $?"
false; case x in y) ;; esac; echo "no match status $?"
case x in x) false;; esac; echo "body status $?"
case x in esac; echo "no items $?"
case x in
esac
