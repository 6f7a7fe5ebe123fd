echo ran
true &&
