echo ran
for 1x in a; do :; done
