# exec with redirections only keeps them for the rest of the script; exec
# -a sets argv[0]; a missing command ends the (sub)shell with 127.
# Expected by hand: dash has no exec -a.
exec 3>out; echo to3 >&3; exec 3>&-; cat out
exec 4<out; read l <&4; echo "[$l]"; exec 4<&-
(exec 5>&1; echo "dup to 5" >&5)
(exec); echo "bare exec $?"
exec 6>file; (echo "inherited" >&6); exec 6>&-; cat file
(exec nosuchcommand); echo "missing $?"
(exec -a fake sh -c 'echo "$0"'); echo "exec -a $?"
(exec sh -c 'exit 3'); echo "replaced $?"
