echo ran
export() { :; }
