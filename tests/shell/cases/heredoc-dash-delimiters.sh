# Delimiters starting with "-": "<< -E" has the delimiter -E, "<<--E"
# strips tabs and ends at -E; <<- with an escaped delimiter; without <<-
# a tab before the delimiter makes it body text.
cat << -E
body
-E
cat <<--E
	strip
	-E
cat <<-\E
	$lit
	E
cat <<E
	E
E
