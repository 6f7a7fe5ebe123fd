# break and continue with levels; a level beyond the depth is the
# outermost loop; outside loops they do nothing.
for i in 1 2 3; do
  for j in a b c; do
    [ $j = b ] && continue
    [ $i = 2 ] && continue 2
    [ $i = 3 ] && break 2
    echo "$i$j"
  done
  echo "end inner $i"
done
echo ---
for i in 1 2; do for j in 1 2; do for k in 1 2; do echo "$i$j$k"; break 9; done; done; done
echo ---
i=0
while :; do
  i=$((i+1))
  [ $i -gt 5 ] && break
  [ $((i%2)) = 0 ] && continue
  echo "odd $i"
done
until false; do echo once; break; done
break
continue
echo "outside $?"
