# ${x?word} on a set variable is the value; on an unset one it ends the
# script with status 2 and the message names the variable.
x=ok
echo ${x?never}
echo ${x:?never}
echo before
echo ${nosuch?it is gone}
echo not reached
