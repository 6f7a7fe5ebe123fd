# Evaluation order and statuses: assignments left to right, expansions
# in word order, redirection words, functions with compound bodies and
# redirections, pipelines of groups, loops with break/continue levels, the
# status of empty loops, ifs and cases, assignment-only commands.
f() { printf '<%s>' "$@"; echo; }
x=1 y=$x; f $y
x=a; x=b y=$x; f $y
unset a; a=1 f $a
i=0; f $((i+=1)) $((i+=1)) $i
i=0; echo $((i+=1)) >f$((i+=1)); f $i; ls f1 f2 2>/dev/null
v=0; : ${v:=set} $((v=5)); f $v
g() { echo "g $1" >&2; echo $1; }
f $(g 1) $(g 2) 2>&1
{ echo a; echo b; } | { read x; read y; f "$x$y"; }
( echo sub1; echo sub2 ) | sort -r
f() { printf '<%s>' "$@"; echo; } >&2
f stderr 2>&1
h() (echo "subshell body $1"; exit 3); h a; echo "h=$?"
k() if true; then echo "if body"; fi; k
m() for i in 1 2; do echo "for $i"; done; m
w() while false; do :; done; w; echo "w=$?"
c() case $1 in a) echo ca;; *) echo cother;; esac; c a; c b
{ echo grp; } >g1; cat g1
(cd /; pwd); pwd | sed 's,.*/,,' >/dev/null
! true; echo "not $?"; ! false; echo "not $?"
! true | false; echo "pipe-not $?"
true | false; echo $?; false | true; echo $?
x=outer; (x=inner); echo $x
x=outer; { x=inner; }; echo $x
x=outer; echo | x=piped; echo $x
f() { local lv=loc; echo $lv; }; f; echo "[${lv-unset}]"
r() { return 7; echo no; }; r; echo "r=$?"
for i in a b c; do case $i in b) continue;; esac; echo $i; done
for i in 1 2; do for j in 1 2; do [ $j = 2 ] && break 2; echo $i$j; done; done
while :; do while :; do break 2; done; echo no; done; echo broke
n=0; until [ $n -ge 3 ]; do n=$((n+1)); done; echo $n
for i; do echo "noin $i"; done
set -- p1 p2; for i do echo "$i"; done
for i in; do echo never; done; echo "empty for $?"
if false; then :; elif false; then :; else echo else; fi
if false; then :; fi; echo "if-none $?"
false; if true; then :; fi; echo $?
false; for i in; do :; done; echo "for-empty-status $?"
false; case x in y) ;; esac; echo "case-nomatch $?"
false; while false; do :; done; echo "while-none $?"
x=$(false); echo "assign-only $?"
x=$(false) true; echo "with-cmd $?"
true &
wait $!; echo "bg $?"
(exit 4) & wait $!; echo "bg4 $?"
echo a && echo b || echo c
false && echo b || echo c
false || false && echo d
true || echo x && echo e
{ false; } && echo no || echo "group false"
