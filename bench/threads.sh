#!/usr/bin/env bash
# vorn on one large file with 1, 2, 4 and all threads (VORN_THREADS), beside
# zstd -1 -T0, in one run, on files of a corpus made by make_corpus.sh:
#
#   vorn F (squeezed file written next to it) and vorn - F (to /dev/null),
#   zstd -1 -T0 F (to a file) and zstd -1 -T0 -c F (to /dev/null),
#   for each file: the median times, each against zstd -1 -T0's, and the
#   peak RSS of every run (the largest of three, from /usr/bin/time -v).
#
# Usage: threads.sh BUILD_DIR CORPUS_DIR
# Environment: FILES (default "TEXT.TXT EXEC.BIN RUNS.BIN BIG.TXT"), RUNS
# (default 10) and WARMUP (2) per command, KEEP=1 to keep the scratch folder.
# Needs hyperfine, zstd and /usr/bin/time (Debian packages hyperfine, zstd, time).
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR CORPUS_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
corpus=$(cd "$2" && pwd)
vorn=$build/vorn
FILES=${FILES:-TEXT.TXT EXEC.BIN RUNS.BIN BIG.TXT}
RUNS=${RUNS:-10}
WARMUP=${WARMUP:-2}
python=/usr/bin/python3
[ -x "$vorn" ] || { echo "threads: $vorn is not built" >&2; exit 1; }
for tool in hyperfine zstd /usr/bin/time $python; do
  command -v "$tool" >/dev/null || { echo "threads: $tool is needed" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-threads.XXXXXX")
if [ "${KEEP:-0}" != 1 ]; then trap 'rm -rf "$scratch"' EXIT; fi
cpus=$(nproc)
counts="1 2 4 all"

# The squeezed file's name: the middle letter of the extension becomes Q.
squeezed_name() {
  local base=${1%.*} ext=${1##*.}
  printf '%s.%sQ%s' "$base" "${ext:0:1}" "${ext:2}"
}

# VORN_THREADS for a count; "all" leaves the CPUs uncapped.
setting() { if [ "$1" = all ]; then echo "-u VORN_THREADS"; else echo "VORN_THREADS=$1"; fi; }

# peak_kb DIR COMMAND...: the largest peak RSS of three runs, in KiB.
peak_kb() {
  local dir=$1 best=0 kib i
  shift
  for i in 1 2 3; do
    (cd "$dir" && /usr/bin/time -v -o "$scratch/rss.txt" "$@" >/dev/null 2>&1)
    kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/rss.txt")
    [ "$kib" -gt "$best" ] && best=$kib
  done
  echo "$best"
}

: > "$scratch/rss.tsv"
for name in $FILES; do
  [ -f "$corpus/$name" ] || { echo "threads: $corpus/$name is missing (run make_corpus.sh)" >&2; exit 1; }
  work=$scratch/$name.d
  mkdir -p "$work"
  cp "$corpus/$name" "$work/$name"
  squeezed=$(squeezed_name "$name")
  # The bytes are the same on every count.
  (cd "$work" && env VORN_THREADS=1 "$vorn" - "$name" 2>/dev/null > one.sq)
  for t in $counts; do
    # shellcheck disable=SC2046
    (cd "$work" && env $(setting "$t") "$vorn" - "$name" 2>/dev/null | cmp -s - one.sq) ||
      { echo "threads: $name on $t threads differs from one thread" >&2; exit 1; }
  done
  rm -f "$work/one.sq"

  args=()
  for t in $counts; do
    args+=(-n "vorn $t" "env $(setting "$t") $vorn $name" -n "vorn - $t" "env $(setting "$t") $vorn - $name")
  done
  args+=(-n "zstd -1 -T0" "env zstd -1 -T0 -q -f $name" -n "zstd -1 -T0 -c" "env zstd -1 -T0 -q -c $name")
  echo "timing $name ($WARMUP warm-up and $RUNS timed runs per command)" >&2
  (cd "$work" && hyperfine -N --style basic --warmup "$WARMUP" --runs "$RUNS" \
     --export-json "$scratch/$name.json" "${args[@]}" >&2)
  for t in $counts; do
    # shellcheck disable=SC2046
    printf '%s\tvorn %s\t%s\n' "$name" "$t" "$(peak_kb "$work" env $(setting "$t") "$vorn" "$name")" >> "$scratch/rss.tsv"
  done
  printf '%s\tzstd -1 -T0\t%s\n' "$name" "$(peak_kb "$work" zstd -1 -T0 -q -f "$name")" >> "$scratch/rss.tsv"
  rm -f "$work/$squeezed" "$work/$name.zst"
done

echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); $cpus CPUs ($(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo));" \
     "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; hyperfine $(hyperfine --version | cut -d' ' -f2), zstd $(zstd --version | grep -o 'v[0-9.]*')"
"$python" - "$scratch" "$FILES" "$counts" <<'EOF'
import json, statistics, sys
scratch, files, counts = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
rss = {}
for line in open(f"{scratch}/rss.tsv"):
    name, label, kib = line.rstrip("\n").split("\t")
    rss[(name, label)] = int(kib)
print()
print("| file | threads | vorn F (ms) | / zstd -1 -T0 | vorn - F (ms) | / zstd -1 -T0 -c | peak RSS (KiB) |")
print("|---|---|---:|---:|---:|---:|---:|")
for name in files:
    results = json.load(open(f"{scratch}/{name}.json"))["results"]
    median = {r["command"]: statistics.median(r["times"]) * 1000 for r in results}
    zf, zc = median["zstd -1 -T0"], median["zstd -1 -T0 -c"]
    for t in counts:
        f, c = median[f"vorn {t}"], median[f"vorn - {t}"]
        print(f"| {name} | {t} | {f:.1f} | {f / zf:.2f} | {c:.1f} | {c / zc:.2f} | {rss[(name, 'vorn ' + t)]} |")
    print(f"| {name} | zstd -1 -T0 | {zf:.1f} | 1.00 | {zc:.1f} | 1.00 | {rss[(name, 'zstd -1 -T0')]} |")
EOF
