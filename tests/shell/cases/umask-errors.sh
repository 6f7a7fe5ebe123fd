# umask: a bad octal or symbolic mode and a mode of 512 or more (also a
# symbolic mode adding set-id or sticky bits) are "illegal mode" errors.
# Expected by hand: dash reports these as Illegal number and accepts
# 1777 and u+s.
(umask 999); echo "bad octal $?"
(umask 1777); echo "too big $?"
(umask u=z); echo "bad symbolic $?"
(umask -X); echo "bad option $?"
(umask u+s); echo "set-id bit $?"
(umask a+t); echo "sticky bit $?"
(umask o+t); echo "o has no sticky bit $?"
umask
