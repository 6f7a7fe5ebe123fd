# $? is fixed while a command's words expand: every use in one command
# sees the same value (also after a $(...) in the same word); a function
# definition resets it; $(...) and pipeline members see the value before.
false; echo $? $?
false; x=$? y=$?; echo "$x $y"
(exit 3); echo $(echo $?)
(exit 4); echo "$(exit 5)$?"
(exit 6); f() { echo "in f $?"; }; f
(exit 7); case $? in 7) echo "case sees 7";; esac
(exit 8); for i in $?; do echo "for word $i"; done
true; (exit 9) | echo "pipe member sees $?"
