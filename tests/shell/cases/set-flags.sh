# set -f -C -a -u -x -v -e and -n, and how "set -" and "set --" treat the
# positional parameters.
set -f; echo /*; set +f
echo a >f
set -C; (echo b >f) 2>/dev/null || echo "noclobber refused"; echo c >|f; echo d >>f; cat f; set +C
set -a; av=1; env | grep '^av='; set +a; bv=2; env | grep -c '^bv='
set -u; (: $nosuch) 2>/dev/null || echo "nounset $?"; echo "${nosuch-default} [$*]"; set +u
set -x; echo traced; x=1 y=2; set +x
set -v
echo verbose
set +v
set -e; false || echo "or ok"; if false; then :; fi; ! true; false && :; echo "tested ok"; set +e
(set -e; false; echo not-here); echo "sub $?"
set -- a b c; set -; echo "dash keeps $#"
set -x; set - x y; echo "params $* [$-]"
set --; echo "cleared $#"
set -o errexit -o nounset; echo "[$-]"; set +o errexit +o nounset
set -n; echo not-run
