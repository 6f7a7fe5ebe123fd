# eval joins its arguments; . runs a file in the current shell, with its
# own arguments, and return ends it early.
# Expected by hand: dash's . takes no arguments.
eval 'x=1; echo "x=$x"' '; echo two'
eval "echo \$x"
cat >lib.sh <<'EOF'
echo "lib $# $1"
v=set
return 3
echo not reached
EOF
set -- outer
. ./lib.sh a b
echo "status $? $v $1"
. ./lib.sh
echo "status $?"
