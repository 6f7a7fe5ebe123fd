# local: values and unset state are restored when the function returns,
# lookups are dynamic, "local -" restores the options, an exported local
# reaches children only while the function runs.
# Expected by hand: a bare "local v" unsets v here (dash keeps the value).
g() { local a=1 b; b=2; echo "in [$a][$b]"; local a; echo "again [$a]"; }
a=o b=p; g; echo "out [$a][$b]"
h() { local x=inner; k; }; k() { echo "dynamic [$x]"; }; h; echo "[${x-unset}]"
m() { local -; set -f; echo "in [$-]"; }; m; echo "out [$-]"
n() { local PATH=/nonexistent; ls >/dev/null 2>&1 || echo "local PATH used"; }; n; ls / >/dev/null && echo "PATH back"
o() { local v; echo "[${v-unset}]"; v=changed; }; v=orig; o; echo "[$v]"
p() { local lv=2; export lv; env | grep '^lv='; }; p; echo "after [${lv-unset}]"; env | grep -c '^lv='
q() { local w=1; r; echo "q sees [$w]"; }; r() { w=2; }; q; echo "global [${w-unset}]"
