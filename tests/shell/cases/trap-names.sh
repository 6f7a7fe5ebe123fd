# Trap conditions: names with or without SIG in any case, numbers, EXIT as
# 0, ERR; the listing is in slot order with the platform's names.
# Expected by hand: dash has no ERR and no lower-case names.
trap 'echo a' sigusr1 Term 0 ERR
trap 'echo b' 12 hup
trap
trap - EXIT ERR SIGUSR1 12 1 15
trap
echo end
