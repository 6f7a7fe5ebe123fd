# "$@" keeps each parameter (empty ones too); unquoted $@ and $* split;
# "$*" joins with the first character of IFS.
set -- 'a b' '' c
printf '<%s>' "$@"; echo
printf '<%s>' $@; echo
printf '<%s>' "$*"; echo
IFS=-
printf '<%s>' "$*"; echo
IFS=
printf '<%s>' "$*"; echo
printf '<%s>' $*; echo
unset IFS
printf '<%s>' "$*"; echo
printf '<%s>' "x$@y"; echo
