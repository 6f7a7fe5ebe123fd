# Syntax error messages of the parser and the lexer, one table: each text
# is parsed by eval in a subshell, so the error ends only that subshell.
# The line is the eval's line plus the lines inside the text. One text,
# "x() y() z", is valid: a function body may be any command.
# Expected by hand: "unexpected X (expecting Y)" where dash says
# "X unexpected", and dash names no builtin.
for s in 'if true; fi' 'if true; then' 'while :; do :' 'until' 'for x in a b' 'for 1 in a; do :; done' \
  'case a in' 'case a b' 'case a in a b) ;; esac' 'case a in x) ;& esac' '{ }' '( )' '{ echo' '( echo' \
  'echo $(echo' 'echo `echo' 'echo "a' "echo 'a" 'echo ${a' 'echo ${a-x' 'echo $((1' 'f() }' 'export() { :; }' \
  'function f echo' 'function' ')' '&& x' '| x' 'x |' 'x &&' 'a | | b' 'x & &' ';' ';;' 'echo >' 'echo <&' \
  'cat <<' 'fi' 'esac' 'then' 'in' 'if :; then :; else; fi' 'if :; elif; then :; fi' 'echo ok; done' \
  'echo one
echo two
fi' 'x() y() z' 'x=1 f() { :; }' '>o f() { :; }' 'f a() { :; }' 'f() >o { :; }' \
  '"f"() { :; }' 'f-x() { :; }' 'cd() { :; }; break() { :; }' '! ! true' 'true | ! false' \
  'if :; then :; fi fi' 'while false; do :; done done' '{ :; } }' '(:) x' \
  'case x in ;; esac' 'case x in x|) :;; esac' 'case x in (|x) :;; esac' \
  'function f (echo sub)' 'function "f" { :; }'; do
  (eval "$s") 2>&1
  echo "status $?"
done
