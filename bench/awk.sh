#!/bin/sh
# awk against mawk and gawk in one hyperfine run: a generated 100 MB log of
# 2 million lines (sum of a column, counting keys, a dynamic pattern,
# gsub per line), a 6 MB single line through gsub, 3 million distinct array
# keys, and, reported separately, a print-heavy program (every print is
# flushed on purpose, so that live logs piped through awk keep flowing).
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
awk_bin=$build/bin/awk
for tool in hyperfine mawk gawk python3; do
  command -v $tool >/dev/null || { echo "bench/awk.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$awk_bin" ] || { echo "bench/awk.sh: $awk_bin is missing (build first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/log
line=$work/line

# 2 million lines of about 50 bytes: date, time, host, a number, a level, a word.
mawk 'BEGIN {
  split("gw ap1 ap2 sw nas", host, " "); split("INFO DEBUG WARN ERROR", level, " ")
  srand(7)
  for (i = 0; i < 2000000; i++)
    printf "2024-01-%02d %02d:%02d:%02d %s %d %s req%d\n", i % 28 + 1, i % 24, i % 60, i * 7 % 60,
      host[i % 5 + 1], int(rand() * 100000), level[int(rand() * 4) + 1], i % 977
}' > "$log"
# 6 MB without a newline until the end.
mawk 'BEGIN { for (i = 0; i < 300000; i++) printf "abc%06d, xyz ", i; print "" }' > "$line"

names="sum count pattern gsub-lines gsub-line keys print"
sum='{s+=$4} END{print s}'
count='{c[$3]++} END{for(k in c) n++; print n}'
pattern='$0 ~ pat {n++} END{print n}'
gsub_lines='{gsub(/[0-9]/,"#")} END{print NR}'
gsub_line='{n=gsub(/[0-9]/,"#")} END{print n}'
keys='BEGIN{for(i=0;i<3000000;i++) a[i]=i; n=0; for(k in a) n++; print n}'
print_heavy='{print $1, $3}'

set --
for tool in vorbix mawk gawk; do
  bin=$tool
  [ $tool = vorbix ] && bin=$awk_bin
  set -- "$@" \
    -n "$tool sum" "$bin '$sum' $log" \
    -n "$tool count" "$bin '$count' $log" \
    -n "$tool pattern" "$bin -v pat=ERROR '$pattern' $log" \
    -n "$tool gsub-lines" "$bin '$gsub_lines' $log" \
    -n "$tool gsub-line" "$bin '$gsub_line' $line" \
    -n "$tool keys" "$bin '$keys'" \
    -n "$tool print" "$bin '$print_heavy' $log >/dev/null"
done
hyperfine --warmup 1 --runs ${RUNS:-3} --export-json "$work/out.json" "$@" >/dev/null

python3 - "$work/out.json" $names <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
for name in sys.argv[2:]:
    v, m, g = (r[f"{t} {name}"] for t in ("vorbix", "mawk", "gawk"))
    note = "  (print-heavy: flushed per print)" if name == "print" else ""
    print(f"awk {name:11s} vorbix {v:6.2f} s  mawk {m:6.2f} s  gawk {g:6.2f} s"
          f"  vs mawk {v/m:5.2f}  vs gawk {v/g:5.2f}{note}")
PY
