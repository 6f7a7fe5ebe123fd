#!/bin/sh
# File utilities against coreutils on the same generated data, one hyperfine
# run per command pair: cp -a, rm -rf, ls -lR and du -s of a tree of 100,000
# small files; cat and dd bs=1M of a 1 GiB file with the page cache warm,
# into /dev/null, a pipe (hyperfine reads it) and for cat a file; yes into
# head -c 1G. Prints the ratios (vorbix time / coreutils time).
# The scratch folder lives under /tmp (TMPDIR overrides, e.g. /dev/shm to
# keep the disk out of the tree timings) and is removed at the end; it needs
# about 1.2 GiB plus three copies of the tree.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
bin=$build/bin
# The tree copies and removals take seconds each; the rest is quick and
# noisier, and gets more runs.
runs=${RUNS:-10}
quick_runs=${QUICK_RUNS:-30}
command -v hyperfine >/dev/null || { echo "bench/fileutils.sh: hyperfine is not installed" >&2; exit 1; }
[ -x "$bin/cp" ] || { echo "bench/fileutils.sh: no $bin/cp; set BUILD to the build folder" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vorbix-fileutils.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C TZ=UTC

# 100 directories of 10 subdirectories of 100 files each, 1 to 600 bytes,
# a few symbolic links and hard links among them.
python3 - "$work/tree" <<'PY'
import os, random, sys
random.seed(7)
root = sys.argv[1]
data = bytes(random.getrandbits(8) for _ in range(4096))
for a in range(100):
    for b in range(10):
        d = os.path.join(root, f"d{a:03}", f"s{b}")
        os.makedirs(d)
        for c in range(100):
            n = random.randint(1, 600)
            with open(os.path.join(d, f"f{c:03}"), "wb") as f:
                f.write(data[n:n + n])
        os.symlink("f000", os.path.join(d, "link"))
        os.link(os.path.join(d, "f001"), os.path.join(d, "hard"))
PY
head -c 1073741824 /dev/zero | tr '\0' 'x' > "$work/big"
cat "$work/big" > /dev/null

T=$work/tree
run() {  # name, runs, vorbix command, peer command, hyperfine options...
  name=$1 count=$2 mine=$3 peer=$4
  shift 4
  hyperfine -N --warmup 1 --runs "$count" "$@" --export-json "$work/result.json" \
    -n vorbix "$mine" -n coreutils "$peer" >/dev/null
  python3 - "$work/result.json" "$name" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
v, c = r["vorbix"], r["coreutils"]
# Medians: a run caught by the write-back of earlier ones, or by other load,
# would move a mean a long way.
print(f"{sys.argv[2]:<18} vorbix {v['median']*1000:8.1f} ms (sys {v['system']*1000:7.1f})   "
      f"coreutils {c['median']*1000:8.1f} ms (sys {c['system']*1000:7.1f})   ratio {v['median']/c['median']:.2f}")
PY
}

# sync: the previous copy's write-back must not run into the next one.
run "cp -a" "$runs" "$bin/cp -a $T $work/copy" "/usr/bin/cp -a $T $work/copy" \
  --prepare "sh -c 'rm -rf $work/copy && sync'"
run "rm -rf" "$runs" "$bin/rm -rf $work/victim" "/usr/bin/rm -rf $work/victim" \
  --prepare "sh -c 'rm -rf $work/victim && cp -a $T $work/victim'"
run "ls -lR" "$quick_runs" "$bin/ls -lR $T" "/usr/bin/ls -lR $T"
run "du -s" "$quick_runs" "$bin/du -s $T" "/usr/bin/du -s $T"
run "cat >/dev/null" "$quick_runs" "$bin/cat $work/big" "/usr/bin/cat $work/big"
run "cat | pipe" "$quick_runs" "$bin/cat $work/big" "/usr/bin/cat $work/big" --output=pipe
run "cat >file" "$quick_runs" "sh -c '$bin/cat $work/big >$work/out'" "sh -c '/usr/bin/cat $work/big >$work/out'" \
  --prepare "rm -f $work/out"
run "dd bs=1M" "$quick_runs" "$bin/dd if=$work/big of=/dev/null bs=1M" "/usr/bin/dd if=$work/big of=/dev/null bs=1M"
run "dd bs=1M | pipe" "$quick_runs" "$bin/dd if=$work/big bs=1M" "/usr/bin/dd if=$work/big bs=1M" --output=pipe
# The same head on both sides, so the difference is yes.
run "yes | head -c 1G" "$quick_runs" "sh -c '$bin/yes | /usr/bin/head -c 1G'" "sh -c '/usr/bin/yes | /usr/bin/head -c 1G'"
