# CDPATH: a non-empty element that is used prints the new directory; the
# current directory (empty element) does not; ./ operands are not looked up.
top=$PWD
mkdir -p cdp/target local
CDPATH=$top/cdp
cd target | sed "s|$top|TOP|"
cd target >/dev/null
echo "${PWD#$top}"
cd "$top"
CDPATH=:$top/cdp
cd local
echo "${PWD#$top}"
cd "$top"
CDPATH=$top/cdp
cd ./target 2>/dev/null || echo "./target not looked up"
cd "$top"
