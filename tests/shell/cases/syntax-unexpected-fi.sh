echo ran
fi
