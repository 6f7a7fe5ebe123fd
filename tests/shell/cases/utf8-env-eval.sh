# Marker bytes through the environment, eval, arithmetic neighbours,
# functions and aliases.
export v='Ĉĉ'
env | grep '^v='
eval 'echo ā $v'
x=$((1+1))Ă
echo "$x"
f() { echo "f: $1 $#"; }
f 'ă Ą' ą
alias al='echo Ć'
al ć
