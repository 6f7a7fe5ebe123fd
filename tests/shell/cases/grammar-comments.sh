# Comments: after ; without a blank, a backslash at the end of a comment
# does not continue it, # inside words and parameters is plain, comments
# inside backquotes and $(...) end at the newline.
echo a;#comment
echo b # comment \
echo c
echo d#e $# ${#x}
  # indented
	#tab
echo "#" x#
#!notshebang
echo `echo e #c
`
echo $(echo f # c )
)
