# Words nested very deeply (${...} operands, quotes inside them, $(...)
# and arithmetic) end with one diagnostic, not a stack overflow; moderate
# nesting, also of command substitutions, still works.
# Expected by hand: dash accepts any depth of ${...}.
check() {
  n=$(wc -l <err)
  first=$(head -n 1 err)
  if [ $1 -ge 1 ] && [ $1 -lt 128 ] && [ $n = 1 ] && [ "${first#"$0: "}" != "$first" ]; then
    echo "$2: an error, not a crash"
  else
    echo "$2: status $1, $n lines:"; cat err
  fi
}
nest() {  # nest COUNT OPEN CENTRE CLOSE
  s= t= i=0
  while [ $i -lt $1 ]; do s="$s$2" t="$t$4" i=$((i+1)); done
  r="$s$3$t"
}
nest 5000 '${x:-' y '}'; (eval "echo $r") 2>err; check $? "deep \${"
nest 3000 '"${x:-' y '}"'; (eval "echo $r") 2>err; check $? "deep quoted \${"
nest 3000 '$(echo ' y ')'; (eval "echo $r") 2>err; check $? "deep \$("
nest 300 '${x:-' y '}'; eval "echo $r"
nest 300 '"${x:-' y '}"'; eval "echo $r"
nest 20 '$(echo ${x:-' y '})'; eval "echo $r"
nest 20 '"$(echo "' y '")"'; eval "echo $r"
nest 2000 '(' 1 ')'; eval "echo \$(($r))"
