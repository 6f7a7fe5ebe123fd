# Loop statuses: last body, or 0 when the body never ran.
for i in; do false; done
echo "empty for $?"
false
while false; do :; done
echo "while never ran $?"
for i in 1; do (exit 3); done
echo "for $?"
i=0
while [ $i -lt 2 ]; do i=$((i+1)); (exit $i); done
echo "while $?"
for w in a 'b c' "$nosuch" d; do printf '<%s>' "$w"; done; echo
set -- p q
for w; do printf '<%s>' "$w"; done; echo
for w in $nosuch; do echo no; done
