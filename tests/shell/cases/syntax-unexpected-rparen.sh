echo ran
echo a )
