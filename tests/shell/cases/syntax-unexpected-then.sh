# then in command position without if.
# Expected by hand: status 2 and our wording, "line N: syntax error:
# unexpected X (expecting Y)" where dash says "X unexpected".
echo ran
echo x; then echo y
echo never
