# A group without its }: nothing of it runs.
# Expected by hand: status 2 and our wording, "line N: syntax error:
# unexpected X (expecting Y)" where dash says "X unexpected".
{ echo a
echo b
