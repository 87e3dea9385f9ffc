#!/usr/bin/env bash
# Decoding one large squeezed file on several threads, side by side with
# zstd -d (and lz4 -d where installed) in one run: type and unvorn -c (both
# to /dev/null) with 1, 2, 4, 8 and all threads and with the default count,
# on TEXT.TXT (20 MB), BIG.TXT (200 MB), LIBS.BIN (100 MB of shared
# libraries) and RUNS.BIN (20 MB of long runs) of a corpus made by
# make_corpus.sh; medians from hyperfine, and peak RSS from /usr/bin/time -v
# (the largest of three runs).
#
# Usage: decode_threads.sh BUILD_DIR CORPUS_DIR
# Environment: RUNS (default 10), WARMUP (2),
# FILES ("TEXT.TXT BIG.TXT LIBS.BIN RUNS.BIN"); OUT=DIR leaves the
# measurements there (manifest.tsv, as sweep_table.py reads it, and the
# timings it names) for a caller such as compare.sh, instead of removing them.
#
# Goals with all threads: type and unvorn -c each at most 0.5 of zstd -d's
# time on BIG.TXT and 0.6 on LIBS.BIN, at most 0.8 of one thread's on
# RUNS.BIN; the default count within 1.1 of the best count on every file;
# peak memory at most 16 MiB and no more than 1 MiB above the same
# program's on TEXT.TXT.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR CORPUS_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
corpus=$(cd "$2" && pwd)
RUNS=${RUNS:-10}
WARMUP=${WARMUP:-2}
FILES=${FILES:-TEXT.TXT BIG.TXT LIBS.BIN RUNS.BIN}
for tool in hyperfine zstd; do
  command -v "$tool" >/dev/null || { echo "decode_threads: $tool is needed (apt-get install $tool)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "decode_threads: /usr/bin/time is needed (apt-get install time)" >&2; exit 1; }
all=$(nproc)
counts=(1 2 4 8 "$all")
have_lz4=0
command -v lz4 >/dev/null && have_lz4=1

if [ -n "${OUT:-}" ]; then
  mkdir -p "$OUT"
  scratch=$(cd "$OUT" && pwd)
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-threads.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
fi
manifest=$scratch/manifest.tsv
printf 'cpus\t%s\n' "$all" > "$manifest"

for name in $FILES; do
  [ -f "$corpus/$name" ] || { echo "decode_threads: $corpus/$name is missing (run make_corpus.sh)" >&2; exit 1; }
  dir=$scratch/$name
  mkdir -p "$dir"
  cp "$corpus/$name" "$dir/$name"
  ext=${name##*.}
  squeezed=${name%.*}.${ext:0:1}Q${ext:2}
  (cd "$dir" && "$build/vorn" "$name" >/dev/null 2>&1 && zstd -1 -q -f "$name")
  [ "$have_lz4" = 1 ] && (cd "$dir" && lz4 -1 -q -f "$name" "$name.lz4")
  # Every count gives the very bytes before anything is timed.
  for t in "${counts[@]}"; do
    (cd "$dir" && "$build/unvorn" -T "$t" -c "$squeezed" | cmp -s - "$name") ||
      { echo "decode_threads: unvorn -T $t -c $squeezed differs from $name" >&2; exit 1; }
  done
  want=$(cd "$dir" && VORN_THREADS=1 "$build/type" "$squeezed" 2>/dev/null | sha256sum)
  got=$(cd "$dir" && "$build/type" "$squeezed" 2>/dev/null | sha256sum)
  [ "$want" = "$got" ] || { echo "decode_threads: type $squeezed differs with all threads" >&2; exit 1; }

  args=()
  labels=()
  for t in "${counts[@]}"; do
    labels+=("type T=$t" "unvorn -c T=$t")
    args+=(-n "type T=$t" "env VORN_THREADS=$t $build/type $squeezed")
    args+=(-n "unvorn -c T=$t" "$build/unvorn -T $t -c $squeezed")
  done
  args+=(-n "type default" "$build/type $squeezed")
  args+=(-n "unvorn -c default" "$build/unvorn -c $squeezed")
  args+=(-n "zstd -d" "zstd -d -q -c $name.zst")
  [ "$have_lz4" = 1 ] && args+=(-n "lz4 -d" "lz4 -d -q -c $name.lz4")
  echo "timing $name" >&2
  (cd "$dir" && hyperfine -N --style basic --warmup "$WARMUP" --runs "$RUNS" \
     --export-json "$scratch/$name.json" "${args[@]}" >&2)
  printf 'time\t%s\t%s\n' "$name" "$scratch/$name.json" >> "$manifest"
  for t in "${counts[@]}"; do
    for cmd in "type" "unvorn -c"; do
      best=0
      for i in 1 2 3; do
        if [ "$cmd" = type ]; then
          (cd "$dir" && VORN_THREADS=$t /usr/bin/time -v -o "$scratch/rss" "$build/type" "$squeezed" >/dev/null 2>&1)
        else
          (cd "$dir" && /usr/bin/time -v -o "$scratch/rss" "$build/unvorn" -T "$t" -c "$squeezed" >/dev/null 2>&1)
        fi
        kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/rss")
        [ "$kib" -gt "$best" ] && best=$kib
      done
      printf 'rss\t%s\t%s T=%s\t%s\n' "$name" "$cmd" "$t" "$best" >> "$manifest"
    done
  done
  best=0
  for i in 1 2 3; do
    (cd "$dir" && /usr/bin/time -v -o "$scratch/rss" zstd -d -q -c "$name.zst" >/dev/null 2>&1)
    kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/rss")
    [ "$kib" -gt "$best" ] && best=$kib
  done
  printf 'rss\t%s\tzstd -d\t%s\n' "$name" "$best" >> "$manifest"
  for label in "type default" "unvorn -c default" "lz4 -d"; do
    printf 'rss\t%s\t%s\t0\n' "$name" "$label" >> "$manifest"
  done
done

echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); $all CPUs, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo);" \
     "load average $(cut -d' ' -f1-3 /proc/loadavg); hyperfine $(hyperfine --version | cut -d' ' -f2), zstd $(zstd --version | grep -o 'v[0-9.]*')"
echo
/usr/bin/python3 "$here/sweep_table.py" "$manifest"
