# umask: symbolic forms with several clauses, copying a class, = and +X,
# -S with a mode.
for m in a-w u-w,g+w a=r,u+w ug=rwx o=u g=o-r +x a+X = a+r-w go= =rx u=rwx,g=u-w,o=g-x; do
  umask 022; umask "$m"; echo "$m $(umask)"
done
umask 022; umask -S u=rwx,g=,o=; umask
umask 7; umask
umask 0777; umask -S
