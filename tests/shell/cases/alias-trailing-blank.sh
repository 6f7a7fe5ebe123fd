# An alias value ending in a blank makes the next word an alias too; an
# alias is not expanded inside its own expansion.
alias e='echo ' w=world nb=echo
e w
nb w
alias ls='ls -d'
ls /
alias e
alias nb w
unalias w
e w
alias q='echo "q a"; echo '
q w
