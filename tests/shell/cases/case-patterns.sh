# case: brackets, ranges, negation, alternatives, quoted characters and
# patterns from variables.
for w in a b x 5 '*' '[a]' ab '' 'a b' '-'; do
  case $w in
    '*') echo "'$w' star" ;;
    \[a\]) echo "'$w' bracket text" ;;
    [ab]) echo "'$w' a or b" ;;
    [0-9]) echo "'$w' digit" ;;
    "a b") echo "'$w' quoted blank" ;;
    a*) echo "'$w' a-star" ;;
    [!a-z-]) echo "'$w' not a letter" ;;
    "") echo "'$w' empty" ;;
    x|y) echo "'$w' x or y" ;;
    *) echo "'$w' other" ;;
  esac
done
p='*.c'
case main.c in $p) echo "unquoted pattern";; esac
case main.c in "$p") echo no;; *) echo "quoted pattern is literal";; esac
case '*.c' in "$p") echo "literal match";; esac
case ']' in []]) echo "bracket first";; esac
case x in [[:alpha:]]) echo class;; esac
case ab in (a*) echo "leading paren" ;; esac
case "x" in
  x) echo fall;;
  x) echo never;;
esac
case y in x) echo no; esac
echo "status $?"
