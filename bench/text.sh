#!/bin/sh
# sed, grep and find against GNU sed, GNU grep and GNU find: a generated
# 100 MB log of 2 million lines, a 6 MB single line, and a tree of 100,000
# files. Each pair runs side by side in one hyperfine run; output goes to a
# file, not /dev/null, so no tool can skip writing. Prints the ratios
# (vorbix time / GNU time; below 1 is faster).
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
runs=${RUNS:-5}
command -v hyperfine >/dev/null || { echo "bench/text.sh: hyperfine is not installed" >&2; exit 1; }
for tool in sed grep find python3; do
  command -v $tool >/dev/null || { echo "bench/text.sh: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
vx=$build/bin

python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
rnd = random.Random(7)
methods = ["GET", "GET", "GET", "POST", "PUT"]
levels = ["INFO"] * 90 + ["WARN"] * 8 + ["ERROR", "error"]
with open(os.path.join(work, "log"), "w") as f:
    lines = []
    for i in range(2_000_000):
        lines.append("%02d:%02d:%02d user%d %s /file%d %s code=%d ok\n" % (
            i // 3600 % 24, i // 60 % 60, i % 60, rnd.randrange(100000),
            rnd.choice(methods), rnd.randrange(10000), rnd.choice(levels),
            rnd.choice((200, 200, 200, 404, 500))))
        if len(lines) == 100_000:
            f.write("".join(lines))
            lines = []
    f.write("".join(lines))
with open(os.path.join(work, "line"), "w") as f:
    f.write("".join(rnd.choice("xy-") for _ in range(6 * 1024 * 1024)) + "\n")
tree = os.path.join(work, "tree")
for d in range(100):
    sub = os.path.join(tree, "d%02d" % d)
    os.makedirs(sub)
    for n in range(1000):
        path = os.path.join(sub, "f%d.txt" % n)
        open(path, "w").close()
        os.utime(path, (1e9, 1e9))
PY
# A few files newer than the reference for -newer.
touch -d '1 minute ago' "$work/ref"
for d in 10 20 30; do touch "$work/tree/d$d/f7.txt"; done

# tool|arguments as the shell reads them; LOG, LINE, TREE and REF stand for
# the generated inputs.
cat >"$work/cases" <<'CASES'
sed|'s/user\([0-9]*\)/U\1/g' LOG
sed|-n '/ERROR/p' LOG
sed|'s/ /_/g' LOG
sed|'s/x/y/g' LINE
grep|-c ERROR LOG
grep|-E 'user4[0-9]{3} ' LOG
grep|-o -E 'file[0-9]+' LOG
grep|-w -F GET LOG
grep|-i error LOG
grep|-o x LINE
find|TREE -name 'f99*.txt'
find|TREE -newer REF
CASES

json=$work/json
results=$work/results
: >"$results"
while IFS='|' read -r tool args; do
  args=$(printf '%s\n' "$args" |
    sed "s|LOG|$work/log|; s|LINE|$work/line|; s|TREE|$work/tree|; s|REF|$work/ref|")
  name="$tool $(printf '%s\n' "$args" | sed "s|$work/||g")"
  hyperfine --warmup 1 --runs "$runs" --export-json "$json" \
    -n vorbix "$vx/$tool $args >$work/out.1" \
    -n gnu "$(command -v "$tool") $args >$work/out.2" >/dev/null
  cmp -s "$work/out.1" "$work/out.2" && same=same || same=DIFFERENT
  python3 - "$json" "$name" "$same" >>"$results" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"{sys.argv[2]:<40} vorbix {r['vorbix']:7.3f} s  gnu {r['gnu']:7.3f} s"
      f"  ratio {r['vorbix'] / r['gnu']:5.2f}  output {sys.argv[3]}")
PY
done <"$work/cases"
cat "$results"
