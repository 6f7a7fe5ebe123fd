#!/bin/sh
# tar against GNU tar on a copy of /usr/include (about 130 MB in 9,000
# files): create an archive, extract it into an empty folder, and list it
# with -v, side by side in one hyperfine run; then the ratios of the times
# (vorbix / GNU tar). The scratch folder lives under /tmp (TMPDIR
# overrides) and needs about four times the size of the tree.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
bin=$build/bin
runs=${RUNS:-10}
command -v hyperfine >/dev/null || { echo "bench/tar.sh: hyperfine is not installed" >&2; exit 1; }
[ -x "$bin/tar" ] || { echo "bench/tar.sh: no $bin/tar; set BUILD to the build folder" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vorbix-tar.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C TZ=UTC

# A private copy, so the tree cannot change between the runs; read once so
# every command finds it in the page cache.
mkdir "$work/src"
cp -a /usr/include "$work/src/include"
tar -cf "$work/in.tar" -C "$work/src" include
cat "$work/in.tar" >/dev/null

hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/times.json" --output=null \
  --prepare "rm -f $work/out.tar" -n "vorbix create" "$bin/tar -cf $work/out.tar -C $work/src include" \
  --prepare "rm -f $work/out.tar" -n "gnu create" "tar -cf $work/out.tar -C $work/src include" \
  --prepare "sh -c 'rm -rf $work/x && mkdir $work/x'" -n "vorbix extract" "$bin/tar -xf $work/in.tar -C $work/x" \
  --prepare "sh -c 'rm -rf $work/x && mkdir $work/x'" -n "gnu extract" "tar -xf $work/in.tar -C $work/x" \
  --prepare "true" -n "vorbix list" "$bin/tar -tvf $work/in.tar" \
  --prepare "true" -n "gnu list" "tar -tvf $work/in.tar" \
  >/dev/null

python3 - "$work/times.json" "$(stat -c %s "$work/in.tar")" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"archive: {int(sys.argv[2])} bytes")
for what in ("create", "extract", "list"):
    v, g = r["vorbix " + what], r["gnu " + what]
    print(f"{what:<8} vorbix {v:.3f} s   GNU tar {g:.3f} s   time ratio {v / g:.2f}")
PY
