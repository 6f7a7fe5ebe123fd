# <<- removes leading tabs from the body lines and the delimiter line,
# but not spaces or tabs inside lines.
cat <<-EOF
		two tabs
	one tab	inside
  spaces stay
	EOF
cat <<-'Q'
	$literal
	Q
echo done
