#!/bin/sh
# Start-up cost: `true` through its link against coreutils true and dash -c :,
# side by side in one hyperfine run; then the stripped size of the executable.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
command -v hyperfine >/dev/null || { echo "bench/startup.sh: hyperfine is not installed" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out" "$out.strip"' EXIT
hyperfine -N --warmup 200 --runs 3000 --export-json "$out" \
  -n vorbix "$build/bin/true" -n coreutils /usr/bin/true -n dash "dash -c :" >/dev/null
python3 - "$out" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
v = r["vorbix"]
for name in ("coreutils", "dash"):
    print(f"startup: vorbix true {v*1e6:7.1f} us   {name} {r[name]*1e6:7.1f} us   ratio {v/r[name]:.2f}")
PY
# The kernel maps a file's pages around a fault as the page cache holds
# them, and a freshly linked file sits there as the linker wrote it: drop
# it from the cache and read it back through a start, as a program read
# from disk would be.
python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)' "$build/vorbix" 2>/dev/null || true
"$build/vorbix" true
# Peak resident memory of one start, the median of nine runs (each run's
# figure moves by a 64 KB window or two with the load address): the code
# the kernel maps around the pages start-up touches counts here.
if [ -x /usr/bin/time ]; then
  peak() {
    for run in 1 2 3 4 5 6 7 8 9; do /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; done | sort -n | sed -n 5p
  }
  v=$(peak "$build/bin/true"); c=$(peak /usr/bin/true)
  s=$(peak "$build/bin/sh" -c :); d=$(peak dash -c :)
  python3 -c "import sys; v,c,s,d=map(int,sys.argv[1:]); print(f'peak memory: vorbix true {v} kB   coreutils {c} kB   ratio {v/c:.2f}'); print(f'peak memory: vorbix sh -c : {s} kB   dash {d} kB   ratio {s/d:.2f}')" "$v" "$c" "$s" "$d"
fi
strip -o "$out.strip" "$build/vorbix"
echo "size: build/vorbix stripped $(stat -c %s "$out.strip") bytes"
# Every library the loader maps costs each start: libm should not be here
# with glibc (core/libm_on_demand.cpp).
if command -v readelf >/dev/null; then
  echo "needed: $(readelf -d "$build/vorbix" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ')"
fi
