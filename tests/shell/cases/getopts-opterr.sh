# getopts: OPTERR=0 silences the messages like a leading ':'; too few
# operands is a usage error; an OPTIND beyond the arguments starts over.
# Expected by hand: dash has no OPTERR and words the usage differently.
OPTERR=0
getopts ab o -z; echo "$? [$o][${OPTARG-unset}]"
OPTIND=1
getopts ab: o -b; echo "$? [$o][${OPTARG-unset}]"
unset OPTERR
OPTIND=1
getopts ab o -z; echo "$? [$o][${OPTARG-unset}]"
(getopts); echo "usage $?"
(getopts a); echo "usage $?"
OPTIND=5
getopts a o -a; echo "beyond $? $o $OPTIND"
