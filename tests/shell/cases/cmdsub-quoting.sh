# Command substitution quoting: backquotes with escaped backquotes, dollars
# and double quotes, nested $(...) with case, comments and parentheses,
# line continuation, and quoted results.
f() { printf '<%s>' "$@"; echo; }
f `echo a\\\`b` "`echo "q r"`" `echo \$PATH | tr / _`
f "`echo \"in dq\"`" `printf '%s' \\\\x`
f $(echo $(echo nested $(echo deep)))
f $(case x in x) echo cx;; esac) $(case y in (y) echo cy;; esac)
f $(echo ')' # comment )
)
f $(
  echo multi
  # comment with ) paren
  echo line
)
f "$(echo "a b" | tr a A)" "$(f x)"
f a\
b ec\
ho
ec\
ho joined
f 'a\
b' "a\
b"
f \# a#b #c
f x#y "#" '#'
f $(echo a;echo b) "$(printf 'x\n\n')"
f $( ( echo sub ) ) $((  (1+2)*3 )) $(echo $((2*3)))
f "$(echo "$(echo "deep quoted")")"
f `echo \`echo inner\``
f "a"'b'c"$((1))"
f \a \\ '\' "\\" "\a" "\$" "\`" "\"" "\'"
f "${u:-\$}" "${u:-\\}" ${u:-\\} "${u:-a\"b}"
x='a"b'; f "$x" $x
v='$x'; f $v "$v" $(echo '$x')
f $(printf '%s' "a
b")
f '' ''; f "" x ""
f "$(true)" $(true) ''$(true)
