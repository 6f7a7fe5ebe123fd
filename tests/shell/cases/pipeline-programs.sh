# Pipeline members that are programs (started without a copy of the shell
# when nothing but descriptor moves and an exec is needed) behave like
# forked members: pipes, redirections in their order, lookup failures,
# scripts without "#!", and no descriptor left open in the shell.
printf 'b\na\nc\n' | sort | cat
echo 'a b' | tr ' ' '\n' | sort -r
echo one | cat >out
echo two | cat >>out
cat out
echo ignored | cat <out | wc -l
echo ignored | cat 3<out 0<&3 | tail -n 1
cat /nonexistent-file 2>&1 >/dev/null | wc -l
cat /nonexistent-file >/dev/null 2>&1 | wc -l
echo a | cat >&- 2>/dev/null
echo "closed stdout: $?"
echo a | cat 0<&- 2>/dev/null
echo "closed stdin: $?"
echo | nosuch-command-here 2>/dev/null
echo "not found: $?"
echo 'echo never' >noexec
echo | ./noexec 2>/dev/null
echo "not executable: $?"
printf 'echo script ran with $1\n' >plain
chmod +x plain
echo | ./plain arg | cat
touch g1 g2
echo | ls g* | cat
echo | ls -d ~ | wc -l
echo | ls 'g*' 2>/dev/null | wc -l
f=out
echo three | cat >$f
cat out
echo x | LC_ALL=C cat
/bin/false | /bin/false
echo "status: $?"
echo | /bin/false | cat
echo "status: $?"
set -C
echo four | cat >| out
{ echo five | cat >out; } 2>/dev/null
cat out
set +C
true
{ cat </nonexistent-file | echo "status seen: $?"; } 2>/dev/null
before=$(ls /proc/$$/fd | wc -l)
i=0
while [ $i -lt 50 ]; do
  echo $i | cat >out
  echo $i | cat 3<out 0<&3 | cat >/dev/null
  i=$((i+1))
done
after=$(ls /proc/$$/fd | wc -l)
[ "$before" = "$after" ] && echo "descriptors: same"
cat out
