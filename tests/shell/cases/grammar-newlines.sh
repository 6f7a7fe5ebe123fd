# Newlines allowed inside compound commands and after | && ||; # starts a
# comment only at the start of a word.
if true
then
  echo then
fi
echo a |
  tr a b
true &&
  echo and
false ||
  echo or
case x
in
  x)
    echo case
    ;;
esac
for i in 1 2
do
  echo "for $i"
done
echo a#b # comment
echo '#' \# "#"
f()
{
  echo "body"
}
f
