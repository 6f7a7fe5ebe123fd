# A pipeline's status is its last command's; with pipefail the last
# failing one's; ! negates.
# Expected by hand: dash has no pipefail.
false | true
echo $?
true | false
echo $?
(exit 3) | (exit 4) | true
echo $?
set -o pipefail
(exit 3) | (exit 4) | true
echo $?
false | true
echo $?
true | true
echo $?
! false | false
echo $?
