# File names with marker bytes, through globbing and redirections.
touch 'āĂ.f' 'Ċ.f'
echo *.f
for f in *.f; do [ -e "$f" ] && echo "exists $f"; done
echo data >'Ĉĉ.txt'
cat Ĉĉ.txt
cat 'Ĉĉ'*
ls *.txt
rm *.f
echo *.f
