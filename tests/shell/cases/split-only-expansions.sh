# Only the results of unquoted expansions are split, never literal text
# or quoted parts of the same word.
x='1 2'
set -- a$x"b c"
echo $#
printf '<%s>' "$@"; echo
IFS=:
set -- a:b$x
printf '<%s>' "$@"; echo
set -- $(echo 'p:q') "$(echo 'r:s')"
printf '<%s>' "$@"; echo
IFS=0
set -- $((105)) x$((1+1))0y
printf '<%s>' "$@"; echo
