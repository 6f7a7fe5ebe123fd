# Redirection targets are one field with tilde expansion: no splitting, no
# pathname expansion; empty targets fail; $n and $(...) in targets; a
# variable as the descriptor of >&.
# Expected by hand: status 1 (dash 2) and our wording of the errors.
f='a b'; echo x >$f; cat "a b"
touch g1.txt; echo y >*.txt; ls *.txt; cat '*.txt'
HOME=$PWD; echo z >~/tl; cat tl
e=; echo w >"$e"; echo "empty target $?"
echo v >$u; echo "unset target $?"
n=3; echo q >f$n; cat f3
echo r >"$(echo sub)"; cat sub
cat <$f
x=in1; echo data >$x; cat <$x
exec 3>&1; m=3; echo dup >&$m; exec 3>&-
