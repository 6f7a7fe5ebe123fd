# Logical paths: cd through a symbolic link keeps the link in PWD and ..
# goes back along it; -P resolves; cd - prints and returns; OLDPWD follows.
top=$PWD
mkdir -p a/b
ln -s a/b link
cd link
echo "${PWD#$top}"
pwd | sed "s|$top|TOP|"
pwd -P | sed "s|$top|TOP|"
cd ..
echo "[${PWD#$top}]"
cd -P link
echo "${PWD#$top}"
cd ..
echo "${PWD#$top}"
cd "$top/a"
cd "$top"
cd - | sed "s|$top|TOP|"
echo "${OLDPWD#$top}"
cd "$top/link/../link/./"
echo "${PWD#$top}"
cd /
cd //tmp
echo "$PWD"
cd ///tmp
echo "$PWD"
