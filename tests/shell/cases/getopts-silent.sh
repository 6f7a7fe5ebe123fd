# getopts: a leading ':' reports unknown letters and missing arguments
# through the variable and OPTARG; OPTIND resets, a lone '-' is an
# operand, values taken from the next argument may start with '-'.
# Inside a cluster OPTIND already names the next argument.
show() { echo "[$o][${OPTARG-unset}]"; }
while getopts :ab: o -ab; do show; done
echo "end $OPTIND"
OPTIND=1
while getopts :ab: o -b; do show; done
echo "end $OPTIND"
OPTIND=1
while getopts :a o -x -a; do show; done
OPTIND=1
while getopts a o -a - x; do show; done
echo "lone dash $OPTIND"
OPTIND=1
while getopts ab: o -abval -b -a; do show; done
echo "end $OPTIND"
OPTIND=1
while getopts ab: o -a -- -b x; do show; done
echo "after -- $OPTIND"
OPTIND=1
getopts a o -a -a; getopts a o -a -a; echo "second $o $OPTIND"
OPTIND=1
getopts a o -a -a; echo "reset $o $OPTIND"
set -- -x -y
OPTIND=1
getopts xy o; shift; OPTIND=1; getopts xy o; echo "after shift $? $o $OPTIND"
f() { OPTIND=1; while getopts q: o "$@"; do echo "f [$o][$OPTARG]"; done; }
f -q 1 -q2
OPTIND=1
while getopts abc o -ab -c; do echo "cluster [$o] $OPTIND"; done
