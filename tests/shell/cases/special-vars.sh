# LINENO, FUNCNAME, PPID, SHLVL, the reset IFS and OPTIND, $$ in a
# subshell, $! and $0 of a script.
# Expected by hand: dash has no FUNCNAME, SHLVL or EPOCH* variables.
echo "line $LINENO"
f() { echo "fn [$FUNCNAME] line $LINENO"; g; }
g() { echo "inner [$FUNCNAME]"; }
f; echo "outside [$FUNCNAME]"
LINENO=100; echo "assigned $LINENO"
[ "$PPID" -gt 0 ] && echo "PPID set"
echo "SHLVL $SHLVL optind $OPTIND dollar0 $0"
printf '%s' "$IFS" | od -An -c | tr -s ' '
[ -n "$HOSTNAME" ] && echo "HOSTNAME set"
true & [ "$!" -gt 0 ] && echo "bang set"; wait
(echo "subshell \$\$ same: $([ "$$" = "$(echo $$)" ] && echo yes)")
case $EPOCHSECONDS in [1-9]*) echo "EPOCHSECONDS reads the clock" ;; esac
case $EPOCHREALTIME in [1-9]*.??????) echo "EPOCHREALTIME has microseconds" ;; esac
