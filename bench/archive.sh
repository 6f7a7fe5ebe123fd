#!/bin/sh
# The whole archive benchmark in one run, against the standalone tools:
#   compression   vorbix gzip    vs gzip -6, pigz -6 -p1     (time, size)
#   decompression vorbix gunzip  vs gzip -d, pigz -d, libdeflate-gunzip
#   tar           create/extract/list of /usr/include vs GNU tar
# on four inputs: a ~120 MB tar of /usr/include (the tree repeated when it
# is smaller), ~100 MB of executables and libraries, 64 MiB of random bytes
# and 256 MiB of zeros. Every decompressor reads the same gzip -6 stream.
# Ratios are vorbix / peer: below 1 is faster (or smaller).
#
# RUNS (default 3) sets the hyperfine runs; BUILD the build folder; the
# scratch folder lives under TMPDIR (about 1.5 GB).
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
bin=$build/bin
runs=${RUNS:-3}
for tool in hyperfine gzip pigz libdeflate-gunzip tar python3; do
  command -v "$tool" >/dev/null || { echo "bench/archive.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$bin/gzip" ] || { echo "bench/archive.sh: no $bin/gzip; set BUILD to the build folder" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vorbix-archive.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C TZ=UTC

# ---- inputs ------------------------------------------------------------
mkdir "$work/src"
cp -a /usr/include "$work/src/include"
tar -cf "$work/tree.tar" -C "$work/src" include
: >"$work/include.tar"
while [ "$(stat -c %s "$work/include.tar")" -lt 120000000 ]; do
  cat "$work/tree.tar" >>"$work/include.tar"
done
truncate -s 120000000 "$work/include.tar"
find /usr/bin /usr/lib -type f -size +8k 2>/dev/null | sort | xargs cat 2>/dev/null |
  head -c 100000000 >"$work/binaries" || true
head -c 67108864 /dev/urandom >"$work/random"
head -c 268435456 /dev/zero >"$work/zeros"
sets="include.tar binaries random zeros"

hf="hyperfine -N --warmup 1 --runs $runs --output=null"
for s in $sets; do
  in=$work/$s
  "$bin/gzip" -c "$in" >"$work/$s.vorbix.gz"
  gzip -6 -n -c "$in" >"$work/$s.gzip.gz"
  pigz -6 -n -p1 -c "$in" >"$work/$s.pigz.gz"
  # The round trip must hold before any time means something.
  "$bin/gunzip" -c "$work/$s.vorbix.gz" | cmp -s - "$in" || { echo "bench/archive.sh: $s: round trip differs" >&2; exit 1; }
  gzip -d -c "$work/$s.vorbix.gz" | cmp -s - "$in" || { echo "bench/archive.sh: $s: gzip -d disagrees" >&2; exit 1; }
  cat "$in" "$work/$s.gzip.gz" >/dev/null
  $hf --export-json "$work/$s.json" \
    -n "c vorbix" "$bin/gzip -c $in" \
    -n "c gzip" "gzip -6 -n -c $in" \
    -n "c pigz" "pigz -6 -n -p1 -c $in" \
    -n "d vorbix" "$bin/gunzip -c $work/$s.gzip.gz" \
    -n "d gzip" "gzip -d -c $work/$s.gzip.gz" \
    -n "d pigz" "pigz -d -c $work/$s.gzip.gz" \
    -n "d libdeflate" "libdeflate-gunzip -c $work/$s.gzip.gz" >/dev/null
done

cat "$work/tree.tar" >/dev/null
$hf --export-json "$work/tar.json" \
  --prepare "rm -f $work/out.tar" -n "vorbix create" "$bin/tar -cf $work/out.tar -C $work/src include" \
  --prepare "rm -f $work/out.tar" -n "gnu create" "tar -cf $work/out.tar -C $work/src include" \
  --prepare "sh -c 'rm -rf $work/x && mkdir $work/x'" -n "vorbix extract" "$bin/tar -xf $work/tree.tar -C $work/x" \
  --prepare "sh -c 'rm -rf $work/x && mkdir $work/x'" -n "gnu extract" "tar -xf $work/tree.tar -C $work/x" \
  --prepare "true" -n "vorbix list" "$bin/tar -tvf $work/tree.tar" \
  --prepare "true" -n "gnu list" "tar -tvf $work/tree.tar" >/dev/null

python3 - "$work" $sets <<'PY'
import json, os, sys
work, sets = sys.argv[1], sys.argv[2:]
def times(name):
    return {x["command"]: x["mean"] for x in json.load(open(f"{work}/{name}.json"))["results"]}
print(f"{'input':<12}{'MB':>6}  {'size/gzip':>9} {'size/pigz':>9}  "
      f"{'c/gzip':>6} {'c/pigz':>6}  {'d/gzip':>6} {'d/pigz':>6} {'d/libdeflate':>12}  "
      f"{'vorbix c s':>10} {'vorbix d s':>10}")
for s in sets:
    t = times(s)
    size = lambda k: os.path.getsize(f"{work}/{s}.{k}.gz")
    print(f"{s:<12}{os.path.getsize(f'{work}/{s}') / 1e6:>6.0f}  "
          f"{size('vorbix') / size('gzip'):>9.4f} {size('vorbix') / size('pigz'):>9.4f}  "
          f"{t['c vorbix'] / t['c gzip']:>6.2f} {t['c vorbix'] / t['c pigz']:>6.2f}  "
          f"{t['d vorbix'] / t['d gzip']:>6.2f} {t['d vorbix'] / t['d pigz']:>6.2f} "
          f"{t['d vorbix'] / t['d libdeflate']:>12.2f}  "
          f"{t['c vorbix']:>10.3f} {t['d vorbix']:>10.3f}")
t = times("tar")
print(f"tar of /usr/include ({os.path.getsize(f'{work}/tree.tar')} bytes), vorbix / GNU tar:")
for what in ("create", "extract", "list"):
    v, g = t["vorbix " + what], t["gnu " + what]
    print(f"  {what:<8} {v:.3f} s vs {g:.3f} s   ratio {v / g:.2f}")
PY
