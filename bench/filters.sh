#!/bin/sh
# Line filters, digests and hexdump against coreutils and util-linux: one
# hyperfine run per command pair on the same generated input, then the
# ratios (vorbix time / peer time) and the peak memory of sort.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
bin=$build/bin
command -v hyperfine >/dev/null || { echo "bench/filters.sh: hyperfine is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

# 2 million lines, about 100 MB: four words, a number as third field.
awk 'BEGIN { srand(7); for (i = 0; i < 2000000; i++)
  printf "%c%c%c%06d user%05d %d %c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c\n",
    97 + int(rand() * 26), 97 + int(rand() * 26), 97 + int(rand() * 26), int(rand() * 1000000),
    int(rand() * 30000), int(rand() * 100000000) - 50000000,
    97 + int(rand() * 26), 65 + int(rand() * 26), 97 + int(rand() * 26), 97 + int(rand() * 26),
    97 + int(rand() * 26), 97 + int(rand() * 26), 97 + int(rand() * 26), 97 + int(rand() * 26),
    97 + int(rand() * 26), 97 + int(rand() * 26), 97 + int(rand() * 26), 97 + int(rand() * 26),
    97 + int(rand() * 26), 97 + int(rand() * 26), 97 + int(rand() * 26), 97 + int(rand() * 26),
    97 + int(rand() * 26), 97 + int(rand() * 26), 97 + int(rand() * 26) }' > "$work/lines"
/usr/bin/sort "$work/lines" > "$work/sorted"
head -c 50000000 /dev/urandom > "$work/random"

L=$work/lines S=$work/sorted R=$work/random
run() {  # name, vorbix command, peer command
  hyperfine -N --warmup 1 --runs "${RUNS:-5}" --export-json "$work/$1.json" \
    -n vorbix "$2" -n peer "$3" >/dev/null
  python3 - "$work/$1.json" "$1" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"{sys.argv[2]:<22} vorbix {r['vorbix']*1000:8.1f} ms   peer {r['peer']*1000:8.1f} ms   ratio {r['vorbix']/r['peer']:.2f}")
PY
}
run "sort" "$bin/sort -o /dev/null $L" "/usr/bin/sort --parallel=1 -o /dev/null $L"
run "sort -n" "$bin/sort -n -o /dev/null $L" "/usr/bin/sort --parallel=1 -n -o /dev/null $L"
run "sort -t' ' -k3,3" "$bin/sort -t' ' -k3,3 -o /dev/null $L" "/usr/bin/sort --parallel=1 -t' ' -k3,3 -o /dev/null $L"
run "uniq -c" "$bin/uniq -c $S /dev/null" "/usr/bin/uniq -c $S /dev/null"
run "cut -d' ' -f3" "sh -c '$bin/cut -d\" \" -f3 $L >/dev/null'" "sh -c '/usr/bin/cut -d\" \" -f3 $L >/dev/null'"
run "tr a-z A-Z" "sh -c '$bin/tr a-z A-Z <$L >/dev/null'" "sh -c '/usr/bin/tr a-z A-Z <$L >/dev/null'"
run "wc" "$bin/wc $L" "/usr/bin/wc $L"
run "md5sum" "$bin/md5sum $R" "/usr/bin/md5sum $R"
run "sha256sum" "$bin/sha256sum $R" "/usr/bin/sha256sum $R"
run "hexdump -C" "sh -c '$bin/hexdump -C $R >/dev/null'" "sh -c '/usr/bin/hexdump -C $R >/dev/null'"

# Peak resident memory of sort relative to its input.
python3 - "$bin/sort" "$L" <<'PY'
import os, resource, subprocess, sys
subprocess.run([sys.argv[1], "-o", "/dev/null", sys.argv[2]], check=True)
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
size = os.path.getsize(sys.argv[2])
print(f"sort peak memory {peak / 1e6:.0f} MB for {size / 1e6:.0f} MB input: {peak / size:.2f}x")
PY
