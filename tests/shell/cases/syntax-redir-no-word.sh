echo ran
echo a >
