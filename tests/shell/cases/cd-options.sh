# cd -L / -P (the last wins), cd - and OLDPWD, HOME and an empty operand,
# CDPATH misses, pwd -L / -P, chdir, PWD and OLDPWD exported.
top=$PWD
mkdir -p d1/sub d2 real
ln -s real lnk
cd d1; cd ../d2; echo "${OLDPWD#$top} ${PWD#$top}"
cd - >/dev/null; echo "${PWD#$top}"; cd "$top"
cd -P lnk; echo "P ${PWD#$top}"; pwd -L | sed "s|$top|T|"; cd "$top"
cd -L lnk; echo "L ${PWD#$top}"; pwd -P | sed "s|$top|T|"; pwd -L | sed "s|$top|T|"; cd "$top"
cd -P -L lnk; echo "PL ${PWD#$top}"; cd "$top"
cd -L -P lnk; echo "LP ${PWD#$top}"; cd "$top"
cd lnk/..; echo "L dotdot [${PWD#$top}]"; cd "$top"
cd -P lnk/..; echo "P dotdot [${PWD#$top}]"; cd "$top"
(cd nosuch 2>/dev/null); echo "missing $?"
HOME=$top/d2; cd; echo "home ${PWD#$top}"; cd "$top"
cd ''; echo "empty [${PWD#$top}]"
CDPATH=/nonexistent:$top cd d2 | sed "s|$top|T|"; cd "$top"
CDPATH=$top/d1 cd ../d1 2>/dev/null; echo "dotdot not looked up $?"; cd "$top"
OLDPWD=$top/d1 cd - | sed "s|$top|T|"; cd "$top"
chdir d1; echo "chdir ${PWD#$top}"; cd "$top"
cd d1; env | grep -E '^(PWD|OLDPWD)=' | sed "s|$top|T|" | sort
cd /; cd ..; echo "root parent $PWD"
cd //; cd tmp; echo "double slash kept $PWD"
cd "$top"
