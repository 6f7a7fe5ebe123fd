echo ran
(echo sub
