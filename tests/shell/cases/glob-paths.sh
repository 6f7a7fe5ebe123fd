# Pathname expansion across components: literal components around
# patterns (also . and ..), a literal last component kept only when it
# exists, symbolic links (also dangling ones) followed or listed.
f() { printf '<%s>' "$@"; echo; }
mkdir w; cd w; mkdir -p d/sub e; touch d/f1 d/.g d/sub/s e/z
ln -s d link; ln -s nowhere dangling
f */.g; f d/./f*; f */../d; f [d]/sub; f d/su[b]/s; f */.; f *
f l*/f*; f dang*; f */nonexistent; f d*/s*/s
