# getopts: clusters, attached and separate arguments, --, OPTIND.
set -- -ab -c val -dfoo -- -e rest
while getopts abc:d: o; do
  echo "$o ${OPTARG-unset}"
done
echo "end $o $OPTIND"
shift $((OPTIND-1))
echo "rest: $*"
OPTIND=1
while getopts :xy: o -x -y 1 -z -y; do
  echo "$o ${OPTARG-unset}"
done
echo "end $OPTIND"
OPTIND=1
getopts a o notanoption
echo "status $? $o $OPTIND"
