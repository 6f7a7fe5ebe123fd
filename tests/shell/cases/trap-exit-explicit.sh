# exit N keeps N even when the EXIT trap's commands fail.
trap 'echo bye; false' EXIT
echo body
exit 3
