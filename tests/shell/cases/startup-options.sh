# Invocation: $0 and parameters after -c, -s with operands, options in
# $-, -o / +o at start-up, unknown options, a missing script, --long
# words, SHLVL and the environment's IFS, OPTIND and PWD not trusted.
# Expected by hand: our messages and option letters; "sh" here is the
# shell under test, linked into the case's folder.
ln -s "$(readlink /proc/$$/exe)" sh
PATH=$PWD:$PATH
sh -c 'echo "[$0] [$1] [$#]"' zero one
echo 'echo "s [$1] [$#]"' | sh -s a b
sh -c 'echo "[$-]"'; sh -ec 'echo "[$-]"'; sh -fu -c 'echo "[$-]"'
sh -o pipefail -c 'false | true; echo "pipefail $?"'
sh +o </dev/null | head -2
sh -o nosuch -c true; echo "-o unknown $?"
sh -Z -c true; echo "Z $?"
sh +Z -c true; echo "+Z $?"
sh -c; echo "c missing $?"
sh --foo -c 'echo "long words ignored"'
printf 'echo "lone dash [$#]"\n' | sh -
sh nonexistent.sh; echo "missing script $?"
SHLVL=5 sh -c 'echo "SHLVL $SHLVL"'
IFS=: OPTIND=7 sh -c 'printf "[%s] %s\n" "$IFS" "$OPTIND"' | od -An -c | tr -s ' '
PWD=/ sh -c 'case $PWD in /) echo "PWD kept";; *) echo "PWD recomputed";; esac'
sh -c 'exit 3'; echo "exit $?"
sh -c 'trap "false" EXIT; exit 4'; echo "exit trap keeps $?"
