# Command substitutions that hold case items (a ")" of their own),
# comments, nested substitutions and nested quotes.
echo $(case x in x) echo yes;; esac)
echo $(case x in (x) echo paren;; esac)
echo $(echo 'a)b' # comment with ) and (
)
x=$(
  # a comment first
  case "a b" in
    "a b") echo "quoted pattern" ;;
    *) echo no ;;
  esac
)
echo "$x"
echo $(echo $(echo $(echo deep)))
echo "$(echo "in "quotes"")"
echo "$( ( echo subshell ) )"
echo $(echo one; echo two)
y=$(printf 'trail\n\n\n')
echo "[$y]"
