# An if without fi.
# Expected by hand: status 2 and our wording, "line N: syntax error:
# unexpected X (expecting Y)" where dash says "X unexpected".
echo ran
if true; then
  echo never
