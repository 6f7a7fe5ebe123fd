# jobs without job control: the listing columns, -l, -p, job
# specifications and their errors; fg and bg need job control; finished
# jobs show Done, Done(N) or the signal once.
# Expected by hand: dash shows no command text without job control.
sleep 3 & sleep 4 &
jobs
jobs -p | wc -l
jobs -l | awk '{ print $1, ($2 ~ /^[0-9]+$/), $3, index($0, "sleep") }'
jobs %1 %-
jobs %+ %%
jobs %?4
jobs %sl; echo "ambiguous $?"
jobs %3; echo "no job $?"
jobs x; echo "x $?"
fg; echo "fg $?"
bg %1; echo "bg $?"
kill %1 %2; wait
(exit 3) & true & sleep 5 & kill $!; sleep 1
jobs; echo "listed once: [$(jobs)]"
