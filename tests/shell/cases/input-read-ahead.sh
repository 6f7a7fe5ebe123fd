# A script read from a pipe is read 511 bytes at a time: a command that
# reads the same standard input gets the bytes after that block, not the
# next line of the script.
# Expected by hand: the block size is ours (dash reads more, bash reads
# byte by byte).
exe=$(readlink /proc/$$/exe)
line1='read x; echo "[$x]"'
# Pad the first block to exactly 511 bytes with a comment line.
pad=$(printf '%*s' $((511 - ${#line1} - 3)) '' | tr ' ' x)
printf '%s\n#%s\nDATA\necho end\n' "$line1" "$pad" | "$exe" sh
printf 'read y\necho "[$y]"\nnot a command\n' | "$exe" sh 2>&1
echo "status $?"
