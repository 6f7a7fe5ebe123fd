#!/bin/sh
# gzip -6 and gunzip of a ~50 MB mixed file (text, executables, random
# bytes, zeros) against Debian's gzip, side by side in one hyperfine run;
# then the ratios of the times and the compressed sizes.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
command -v hyperfine >/dev/null || { echo "bench/gzip.sh: hyperfine is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The input: 20 MB of text (headers and documentation), 15 MB of
# executables, 10 MB of random bytes, 5 MB of zeros.
{
  find /usr/include /usr/share/doc -type f -size -1000k 2>/dev/null | sort | xargs cat 2>/dev/null | head -c 20000000
  for f in /usr/bin/* /usr/lib/x86_64-linux-gnu/*.so* "$build/vorbix"; do
    [ -f "$f" ] && cat "$f"
  done 2>/dev/null | head -c 15000000
  head -c 10000000 /dev/urandom
  head -c 5000000 /dev/zero
} >"$work/input" || true
size=$(stat -c %s "$work/input")

"$build/bin/gzip" -c "$work/input" >"$work/ours.gz"
gzip -6 -n -c "$work/input" >"$work/theirs.gz"

hyperfine -N --warmup 1 --runs 5 --export-json "$work/times.json" \
  -n "vorbix gzip" "$build/bin/gzip -c $work/input" \
  -n "debian gzip -6" "gzip -6 -n -c $work/input" \
  -n "vorbix gunzip" "$build/bin/gunzip -c $work/theirs.gz" \
  -n "debian gunzip" "gzip -d -c $work/theirs.gz" \
  --output=null >/dev/null

python3 - "$work/times.json" "$size" "$(stat -c %s "$work/ours.gz")" "$(stat -c %s "$work/theirs.gz")" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
size, ours, theirs = (int(a) for a in sys.argv[2:5])
print(f"input: {size} bytes")
print(f"compress:   vorbix {r['vorbix gzip']:.3f} s   gzip -6 {r['debian gzip -6']:.3f} s   "
      f"time ratio {r['vorbix gzip'] / r['debian gzip -6']:.2f}")
print(f"size:       vorbix {ours} bytes   gzip -6 {theirs} bytes   ratio {ours / theirs:.4f}")
print(f"decompress: vorbix {r['vorbix gunzip']:.3f} s   gzip -d {r['debian gunzip']:.3f} s   "
      f"time ratio {r['vorbix gunzip'] / r['debian gunzip']:.2f}")
PY
