# alias and unalias of unknown names: message and status 1.
alias nosuch
echo status $?
unalias nosuch
echo status $?
