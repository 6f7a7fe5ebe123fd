echo ran
if true; then
  echo never
