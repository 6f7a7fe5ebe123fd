# A loop without done.
# Expected by hand: status 2 and our wording, "line N: syntax error:
# unexpected X (expecting Y)" where dash says "X unexpected".
for i in 1 2; do
  echo $i
