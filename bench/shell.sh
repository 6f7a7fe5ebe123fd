#!/bin/sh
# The shell against dash on the same scripts, side by side in one hyperfine
# run each: start-up, an arithmetic loop, string work in a function, a
# fork-heavy loop and large-data throughput; then the peak memory of the loop
# at two lengths (it must stay flat).
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
sh_bin="$build/bin/sh"
command -v hyperfine >/dev/null || { echo "bench/shell.sh: hyperfine is not installed" >&2; exit 1; }
command -v dash >/dev/null || { echo "bench/shell.sh: dash is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/loop.sh" <<'EOF'
i=0; s=0; while [ "$i" -lt ${N:-200000} ]; do s=$((s+i%7)); i=$((i+1)); done; echo $s
EOF
cat >"$work/strings.sh" <<'EOF'
f() {
  local a=$1 b c
  b=${a##*/}
  c=${b%%.*}
  case $c in
    file*) r=1 ;;
    *) r=0 ;;
  esac
}
i=0
while [ $i -lt 50000 ]; do f /usr/lib/file$i.tar.gz; i=$((i+1)); done
echo $r
EOF
cat >"$work/fork.sh" <<'EOF'
i=0
while [ $i -lt 1000 ]; do x=$(echo $i); /bin/true; echo "$x" | cat >/dev/null; i=$((i+1)); done
EOF
head -c 4194304 /dev/zero | tr '\0' 'a' | fold -w 99 >"$work/4mb.txt"
cat >"$work/throughput.sh" <<EOF
x=\$(cat "$work/4mb.txt"); echo \${#x}
cat <<DOC | wc -c
\$x
\$x
DOC
set -- \$(seq 200000); echo \$#
EOF

results="$work/results"
: >"$results"
run() {
  name=$1
  shift
  hyperfine -N --warmup "${WARMUP:-3}" --runs "${RUNS:-10}" --export-json "$work/$name.json" \
    -n vorbix "$sh_bin $*" -n dash "dash $*" >/dev/null
  python3 - "$work/$name.json" "$name" >>"$results" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"{sys.argv[2]:<11} vorbix {r['vorbix']*1e3:9.2f} ms   dash {r['dash']*1e3:9.2f} ms   ratio {r['vorbix']/r['dash']:.2f}")
PY
}

WARMUP=100 RUNS=1000 run startup -c :
run loop "$work/loop.sh"
run strings "$work/strings.sh"
run fork "$work/fork.sh"
run throughput "$work/throughput.sh"
cat "$results"

# Peak resident memory of the loop, and of the same loop ten times longer.
peak() {
  /usr/bin/time -f %M env N="$2" "$1" "$work/loop.sh" 2>&1 >/dev/null | tail -1
}
if [ -x /usr/bin/time ]; then
  for shell in "$sh_bin" dash; do
    echo "memory     $(basename "$shell"): $(peak "$shell" 200000) kB at 200000 rounds, $(peak "$shell" 2000000) kB at 2000000"
  done
fi
