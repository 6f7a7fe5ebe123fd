# Aliases in other contexts: expanding to { } and reserved words, inside
# $(...), functions (expanded when defined), case bodies, loops and
# pipelines, aliases of several lines or with a comment, chains of
# trailing blanks, an alias naming itself.
alias begin='{' end='}' say='echo say:' self='self ' twice='say say'
begin say grouped; end
if true; then say in-if; fi
x=$(say in-sub); echo "$x"
alias ifx=if
ifx true; then echo kw-alias; fi
self 2>/dev/null || echo self-loop-stops
alias e1='echo ' e2='e1 '
e2 say
alias nl='echo one
echo two'
nl
alias cmt='echo c # comment'
cmt after
f() { say in-func; }; f
alias say='echo changed:'; f; say now
alias p='printf %s\\n'
p "a b"
case x in x) say case-body;; esac
for i in 1; do say loop; done
say pipe | cat
alias a1='echo a1;' 
a1 echo next
