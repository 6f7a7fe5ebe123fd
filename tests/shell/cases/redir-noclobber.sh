# noclobber: > refuses an existing regular file, >| forces, /dev/null works.
# Expected by hand: status 1 (dash 2) and our wording.
echo a >f
set -C
echo b >f
echo status $?
echo c >|f
cat f
echo d >/dev/null
echo e >new
cat new
set +C
echo g >f
cat f
