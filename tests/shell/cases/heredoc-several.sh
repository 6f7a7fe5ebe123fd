# Several here-documents on one line are read in order after that line.
cat <<A; cat <<B
one
A
two
B
cat <<A && cat <<B | tr a-z A-Z
first
A
second
B
while read l; do echo "[$l]"; done <<X; echo after
x1
x2
X
