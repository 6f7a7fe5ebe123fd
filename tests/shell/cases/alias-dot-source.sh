# alias listing and errors, unalias -a, "." and source with arguments
# and return, a missing file, PATH search; eval and let statuses.
# Expected by hand: dash's "." takes no arguments and has no source.
alias a1='echo one' a2='echo two'
alias a1; alias | grep '^a[12]='
alias nosuch; echo "missing $?"
unalias a1; alias a1; echo "gone $?"
unalias nosuch; echo "unalias missing $?"
unalias -a; alias | wc -l
alias x=; alias x
printf 'echo sourced "$@" $#\nreturn 3\necho not\n' >inc.sh
. ./inc.sh p q; echo "dot $? [$*]"
set -- orig; . ./inc.sh; echo "dot noargs $? [$*]"
source ./inc.sh s; echo "source $?"
(. ./nosuch.sh); echo "dot missing $?"
(.); echo "dot none $?"
PATH=$PWD:$PATH; . inc.sh viapath; echo "dot path $?"
eval 'echo ev1; echo ev2'; eval; echo "eval empty $?"
eval "(exit 4)"; echo "eval status $?"
let x=3+4 y=x*2; echo "let $x $y $?"; let 0; echo "let0 $?"
