# Function definitions: the function keyword with and without (), bodies
# that are subshells, ifs, loops and cases, a simple command as the body,
# redirections on the definition, and [[ ]] as an ordinary command.
# Expected by hand: dash has no function keyword and no [[.
function fk { echo kw; }; fk
function fp() { echo kwp; }; fp
function fs ( ) ( echo kwsub; exit 3 ); fs; echo "fs $?"
function fw while false; do :; done; fw; echo "fw $?"
function fi_ if true; then echo kwif; fi; fi_
h() (echo "subshell body $1"; exit 3); h a; echo "h $?"
k() if true; then echo "if body"; fi; k
m() for i in 1 2; do echo "for $i"; done; m
c() case $1 in a) echo ca;; *) echo cother;; esac; c a; c b
s() echo "simple $1"; s x
r() { echo out; echo err >&2; } >rf 2>&1; r; cat rf
[[ a = a ]] && echo dbl
[[ a && b ]]; echo "dbl and: $?"
[[ '' || b ]]; echo "dbl or: $?"
((1)); echo "two subshells: $?"
f() # a comment before the body
{ echo comment; }; f
f(){ echo tight;}; f
function fb [[ -n x ]]; fb; echo "fb $?"
function fc ( ) echo "simple body"; fc
function fd
{ echo "body on the next line"; }; fd
