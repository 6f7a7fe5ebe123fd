# ${#x} counts bytes; ${#} is the parameter count.
x=hello
echo ${#x} ${#nosuch} ${#}
set -- a bb ccc
echo ${#} ${#1} ${#3}
e=
echo ${#e}
long=aaaaaaaaaabbbbbbbbbbcccccccccc
echo ${#long}
