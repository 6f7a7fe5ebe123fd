# Quoted, escaped or expanded reserved words are ordinary command names.
"if" 2>/dev/null; echo "quoted if $?"
\then 2>/dev/null; echo "escaped then $?"
x=if; $x true 2>/dev/null; echo "expanded if $?"
{ echo brace; }
\{ 2>/dev/null; echo "escaped brace $?"
echo }
if true; then echo "fi" "done"; fi
for w in if then; do echo "$w"; done
case if in if) echo if-pattern;; esac
