# getopts in loud mode: messages on standard error, ? and OPTARG unset.
getopts ab: o -z
echo "$? $o ${OPTARG-unset}"
OPTIND=1
getopts ab: o -b
echo "$? $o ${OPTARG-unset}"
