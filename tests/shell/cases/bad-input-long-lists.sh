# Very long lists: a function body and a group of 100,000 commands run
# (they are not nested deeply inside), a background group of many
# commands and an if with 2,000 elifs are listed by jobs, and a chain of
# 100,000 && or elif runs (copied into a function too) with no diagnostic.
# Expected by hand: dash overflows its stack on the long function body.
body=$(yes : | head -n 100000)
eval "f() {
$body
echo long function body ran
}"
f
eval "{
$body
echo long group ran
}"
eval "{ $(yes : | head -n 2000 | tr '\n' ';') sleep 1; } &"
jobs | grep -c ':; :; sleep 1$'
wait
eval "(if false; then :; $(yes 'elif false; then :;' | head -n 2000) else sleep 1; fi) &"
jobs | tr ' ' '\n' | grep -c '^fi'
wait
chain=$(yes true | head -n 100000 | paste -sd '&' - | sed 's/&/ \&\& /g')
(eval "$chain && echo chain ran") 2>err
echo "chain: status $? $(wc -l <err) lines"
elifs=$(yes 'elif false; then :;' | head -n 100000)
(eval "f() { $chain && if false; then :; $elifs else echo elif chain ran; fi; }; f") 2>err
echo "elif chain: status $? $(wc -l <err) lines"
elifs=$(yes 'elif false; then :;' | head -n 1000)
eval "if false; then :; $elifs else echo 1000 elifs ran; fi"
