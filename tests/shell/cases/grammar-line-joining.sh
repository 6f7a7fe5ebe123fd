# Backslash-newline is removed everywhere before tokens are formed: inside
# && ;; >> and $( $(( ${, between $ and a name, and before a function body.
x=val
true &\
& echo andand
echo a >\
> ff; echo b >\
>ff; cat ff
echo $\
x ${x\
} $\
(echo sub) $(\
(1+1))
case x in x) echo c;\
; esac
f()\
{ echo fn; }; f
