# Assigning, unsetting or re-flagging a read-only variable fails with
# status 1; bad names and local outside a function are shell errors;
# export -n takes the exported flag away.
# Expected by hand: dash gives status 2 and words the prefix differently.
readonly R=1
(R=2); echo "assign $?"
(unset R); echo "unset $?"
(readonly R=3); echo "readonly $?"
(export R=4); echo "export $?"
(echo x | read R); echo "read $?"
(export 1bad=2); echo "bad export $?"
(readonly 2bad); echo "bad readonly $?"
(unset 3bad); echo "bad unset $?"
(local z); echo "local outside $?"
echo "R=$R"
export XN=1; export -n XN; env | grep -c '^XN='; echo "export -n keeps [$XN]"
