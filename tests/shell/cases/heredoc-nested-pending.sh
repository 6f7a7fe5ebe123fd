# Here-documents pending on the outer command wait while a $(...) on the
# same line reads its own; two on one command go to the same descriptor
# (the last wins); two inside one $(...).
cat <<A; echo "$(cat <<B
b body
B
)"
a body
A
cat <<A - "$(echo /dev/null)" <<C
ignored a
A
c body
C
x=$(cat <<A1; cat <<A2
one
A1
two
A2
); echo "$x"
