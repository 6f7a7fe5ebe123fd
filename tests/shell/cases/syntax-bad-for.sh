# A for variable that is not a name.
# Expected by hand: status 2 and our wording, "line N: syntax error:
# unexpected X (expecting Y)" where dash says "X unexpected".
echo ran
for 1x in a; do :; done
