# Raw bytes 0x81-0x8A (not UTF-8) in the script text itself, in every
# context: they are data, never the shell's internal markers.
x='AÅBÇCàD'
printf %s "$x" | od -An -tx1
y="É$xÑ"
printf %s "$y" | od -An -tx1
z=ÖÜá
printf %s $z | od -An -tx1
case $x in AÅ*) echo case-prefix;; esac
case $x in *àD) echo case-suffix;; esac
case $x in "AÅ"*) echo case-quoted;; esac
printf %s ${x#AÅ} | od -An -tx1
printf %s ${x%àD} | od -An -tx1
printf %s ${x##*Ç} | od -An -tx1
echo ${#x}
cat <<E | od -An -tx1
â$xä
E
cat <<'E' | od -An -tx1
â$xä
E
set -- Å "Ç" 'à'; printf %s "$@" | od -An -tx1
w=$((1+1))à; printf %s "$w" | od -An -tx1
touch "fÅ"; for f in f*; do printf %s "$f" | od -An -tx1; done
printf %s fÅ* | od -An -tx1
export E="Å"; env | grep '^E=' | od -An -tx1
read r <<E
Å Ç\É
E
printf %s "$r" | od -An -tx1
alias al='printf %s Åä'
al | od -An -tx1
eval 'printf %s Ü' | od -An -tx1
f() { printf %s "$1á"; }; f Ö | od -An -tx1
printf %s `printf %s Ñ` | od -An -tx1
