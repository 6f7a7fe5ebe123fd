# Pathname expansion: dot files, bracket classes, ranges and negation,
# slashes, no match, quoted and escaped pattern characters, patterns from
# variables, noglob, trailing slashes.
f() { printf '<%s>' "$@"; echo; }
mkdir w; cd w
mkdir -p d/sub e
touch a b c .h .hh ab 'x y' 'q*' '[x]' d/f1 d/f2 d/.g d/sub/s e/z B
f *; f .*; f ?; f [ab]; f [!ab]*; f [a-c]; f *[[:upper:]]*; f [[:alpha:][:digit:]]
f d/*; f d/.*; f */*; f */f*; f d/*/s; f */*/*; f nomatch*; f d/nomatch*
f "*"; f \*; f 'q'*; f [x]; f '[x]'; f \[x]; f [x\]; f [; f ]; f a[; f *\]
f x\ *; f "x "*; f [[]x]
p='*b'; f $p; f "$p"
f d//f*; f ./a*; f [.]h; f .[h]; f *h; f d/[.]g
set -f; f *; set +f
f [!]]; f []ab]; f [a-]; f [-a]; f [z-a]; f [[:bogus:]]
f 'a'?; f "a"*; f [\!a]
x='[a]'; f $x; f *"b"
f [[:lower:]]; f [![:lower:]]
cd d; f ../*a*; cd ..
f */; f d/*/
