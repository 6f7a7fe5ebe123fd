# A function named like a special builtin; the line is the one of the
# name, not of the end of the body.
# Expected by hand: status 2 and our wording, "line N: syntax error:
# unexpected X (expecting Y)" where dash says "X unexpected".
echo ran
export() { :; }
