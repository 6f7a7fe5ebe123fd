echo ran
{ }
