echo ran
echo "abc
def
