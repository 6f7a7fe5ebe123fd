echo ran
echo $(echo a
