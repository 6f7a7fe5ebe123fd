# noclobber: > refuses an existing regular file, >| forces, /dev/null works.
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
