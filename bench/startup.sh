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
strip -o "$out.strip" "$build/vorbix"
echo "size: build/vorbix stripped $(stat -c %s "$out.strip") bytes"
# Every library the loader maps costs each start: libm should not be here
# with glibc (core/libm_on_demand.cpp).
if command -v readelf >/dev/null; then
  echo "needed: $(readelf -d "$build/vorbix" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ')"
fi
