# Redirections apply left to right; 2>&1 then >file differ from the
# reverse; <> opens for reading and writing; >> appends.
{ echo out; echo err >&2; } 2>&1 >/dev/null | sed 's/^/piped: /'
{ echo out; echo err >&2; } >both 2>&1
cat both
echo x >ap; echo y >>ap; cat ap
echo data >rw
exec 7<>rw
read r <&7
echo "$r"
exec 7>&-
echo 'a' 1>one 2>two
cat one
