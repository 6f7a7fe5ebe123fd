# <> creates and opens for both directions without truncating; <& and >&
# duplicate duplicates; <&- leaves a command without its input; >> after
# > on one descriptor; noclobber spares >>, >| and <>.
exec 3<>newf; ls newf; echo "via3" >&3; exec 3<&-; cat newf
echo over 1<>newf; cat newf
printf 'abcdef' >rw; echo XY 1<>rw; cat rw; echo
exec 4<rw; exec 5<&4; read -r l <&5; echo "dup of dup: $l"; exec 4<&- 5<&-
cat <&- 2>/dev/null; echo "cat closed stdin: $?"
exec 6>o6; echo a >&6; exec 6>>o6; echo b >&6; exec 6>&-; cat o6
set -C; echo c >>o6; echo d >|o6; cat o6; echo e 1<>o6; cat o6; set +C
