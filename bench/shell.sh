#!/bin/sh
# The shell against dash on the same scripts, each item side by side in one
# hyperfine run: start-up, an arithmetic loop, string work in a function, a
# fork-heavy loop, and three throughput items (a 4 MB $(...), an 8 MB
# here-document into wc, set -- $(seq 200000)). Then the peak resident
# memory of every item, start-up too, for both shells, and of the loop run
# ten times longer (it must stay flat: each command's scratch memory is
# released).
#   BUILD=dir   the build folder holding bin/sh (default: build)
#   RUNS=n      hyperfine runs per script item (default 10)
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
sh_bin=$build/bin/sh
for tool in hyperfine dash python3; do
  command -v $tool >/dev/null || { echo "bench/shell.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$sh_bin" ] || { echo "bench/shell.sh: $sh_bin is missing (build first)" >&2; exit 1; }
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
# 4 MB of 99-byte lines.
head -c 4194304 /dev/zero | tr '\0' a | fold -w 99 >"$work/4mb.txt"
cat >"$work/cmdsub.sh" <<EOF
x=\$(cat "$work/4mb.txt"); echo \${#x}
EOF
# The here-document is literal text of the script, 8 MB, expanded on the way.
{
  echo 'cat <<EOF | wc -c'
  cat "$work/4mb.txt" "$work/4mb.txt"
  echo 'EOF'
} >"$work/heredoc.sh"
cat >"$work/fields.sh" <<'EOF'
set -- $(seq 200000); echo $#
EOF

# The same answer from both shells, or the timing means nothing.
for item in loop strings fork cmdsub heredoc fields; do
  a=$("$sh_bin" "$work/$item.sh" 2>&1) || true
  b=$(dash "$work/$item.sh" 2>&1) || true
  [ "$a" = "$b" ] || echo "bench/shell.sh: $item: vorbix prints '$a', dash '$b'" >&2
done

results=$work/results
: >"$results"
run() {
  name=$1
  shift
  hyperfine -N --warmup "${WARMUP:-3}" --runs "${RUNS:-10}" --export-json "$work/$name.json" \
    -n vorbix "$sh_bin $*" -n dash "dash $*" >/dev/null
  python3 - "$work/$name.json" "$name" >>"$results" <<'PY'
import json, sys
res = json.load(open(sys.argv[1]))["results"]
r = {x["command"]: x["mean"] for x in res}
m = {x["command"]: x["median"] for x in res}
# The median ratio is the steadier figure on a loaded machine.
print(f"{sys.argv[2]:<10} vorbix {r['vorbix']*1e3:9.2f} ms   dash {r['dash']*1e3:9.2f} ms   ratio {r['vorbix']/r['dash']:.2f}   median ratio {m['vorbix']/m['dash']:.2f}")
PY
}

WARMUP=100 RUNS=1000 run startup -c :
run loop "$work/loop.sh"
run strings "$work/strings.sh"
run fork "$work/fork.sh"
run cmdsub "$work/cmdsub.sh"
run heredoc "$work/heredoc.sh"
run fields "$work/fields.sh"
cat "$results"

# Peak resident set size in kB of one run: GNU time, or else a tiny wrapper
# that reads the waited child's rusage (not python: a forked child's
# high-water mark would include the interpreter).
if [ -x /usr/bin/time ]; then
  peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
elif command -v cc >/dev/null; then
  cat >"$work/peak.c" <<'EOF'
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char** argv) {
  struct rusage ru;
  int status;
  pid_t pid;
  if (argc < 2) return 2;
  pid = fork();
  if (pid == 0) { execvp(argv[1], argv + 1); _exit(127); }
  if (pid < 0 || wait4(pid, &status, 0, &ru) < 0) return 1;
  fprintf(stderr, "%ld\n", ru.ru_maxrss);
  return 0;
}
EOF
  cc -O -o "$work/peak" "$work/peak.c"
  peak() { "$work/peak" "$@" 2>&1 >/dev/null | tail -1; }
else
  echo "bench/shell.sh: neither /usr/bin/time nor cc: no memory figures" >&2
  exit 0
fi
# The kernel maps a file's pages around a fault as the page cache holds
# them, and a freshly linked file sits there as the linker wrote it: drop
# it from the cache and read it back through a start, as a program read
# from disk would be.
python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)' "$build/vorbix" 2>/dev/null || true
"$build/vorbix" true
# A small script's figure moves by a few 64 KB windows of the executable
# from run to run (where the load address puts the window boundaries), so
# each figure is the median of several runs.
median_peak() {
  for run in 1 2 3 4 5 6 7; do peak "$@"; done | sort -n | sed -n 4p
}
echo "peak memory (kB)       vorbix      dash   ratio"
for item in startup loop strings fork cmdsub heredoc fields; do
  if [ $item = startup ]; then
    v=$(median_peak "$sh_bin" -c :)
    d=$(median_peak dash -c :)
  else
    v=$(median_peak "$sh_bin" "$work/$item.sh")
    d=$(median_peak dash "$work/$item.sh")
  fi
  python3 -c "import sys; v,d=int(sys.argv[2]),int(sys.argv[3]); print(f'{sys.argv[1]:<18} {v:10d} {d:9d}   {v/d:.2f}')" "$item" "$v" "$d"
done
for shell in vorbix dash; do
  bin=$shell
  [ $shell = vorbix ] && bin=$sh_bin
  a=$(peak env N=200000 "$bin" "$work/loop.sh")
  b=$(peak env N=2000000 "$bin" "$work/loop.sh")
  echo "loop memory $shell: $a kB at 200000 rounds, $b kB at 2000000"
done
