# ${x:?} on an empty variable: "parameter not set or null".
x=
echo before
: ${x:?}
echo not reached
