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

# 2 million lines of about 50 bytes (100 MB): date, time, host, a number, a
# level, two words.
mawk 'BEGIN {
  split("gw ap1 ap2 sw nas", host, " "); split("INFO DEBUG WARN ERROR", level, " ")
  srand(7)
  for (i = 0; i < 2000000; i++)
    printf "2024-01-%02d %02d:%02d:%02d %s %d %s req%d p%06d\n", i % 28 + 1, i % 24, i % 60,
      i * 7 % 60, host[i % 5 + 1], int(rand() * 100000), level[int(rand() * 4) + 1], i % 977, i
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

# The three tools of one program run one after the other, so that a change
# in the load of a shared machine falls on all three alike.
set --
for name in $names; do
  case $name in
    sum) args="'$sum' $log" ;;
    count) args="'$count' $log" ;;
    pattern) args="-v pat=ERROR '$pattern' $log" ;;
    gsub-lines) args="'$gsub_lines' $log" ;;
    gsub-line) args="'$gsub_line' $line" ;;
    keys) args="'$keys'" ;;
    print) args="'$print_heavy' $log >/dev/null" ;;
  esac
  for tool in vorbix mawk gawk; do
    bin=$tool
    [ $tool = vorbix ] && bin=$awk_bin
    set -- "$@" -n "$tool $name" "$bin $args"
  done
done
hyperfine --warmup 1 --runs ${RUNS:-3} --export-json "$work/out.json" "$@" >/dev/null

# Ratios of the means and, in brackets, of the fastest runs (on a loaded
# machine the fastest run is the one least disturbed).
python3 - "$work/out.json" $names <<'PY'
import json, sys
res = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
for name in sys.argv[2:]:
    v, m, g = (res[f"{t} {name}"] for t in ("vorbix", "mawk", "gawk"))
    note = "  (print-heavy: flushed per print)" if name == "print" else ""
    print(f"awk {name:11s} vorbix {v['mean']:6.2f} s  mawk {m['mean']:6.2f} s  gawk {g['mean']:6.2f} s"
          f"  vs mawk {v['mean']/m['mean']:5.2f} [{v['min']/m['min']:4.2f}]"
          f"  vs gawk {v['mean']/g['mean']:5.2f} [{v['min']/g['min']:4.2f}]{note}")
PY
