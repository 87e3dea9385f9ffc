#!/usr/bin/env bash
# vorn and unvorn on all threads writing a regular file, against the I/O
# floor of the same work, in one run, on files of a corpus made by
# make_corpus.sh:
#
#   squeezing: vorn F (fresh output) and vorn - F > fresh file, against
#     cat F > /dev/null plus cat of the squeezed file > fresh file;
#   restoring: unvorn -f -C DIR F's squeezed file (fresh output) and
#     unvorn -c of it > fresh file, against cat of the squeezed file >
#     /dev/null plus cat F > fresh file;
#   each program's median time over the floor's (the sum of the two cats'
#   medians).
#
# Usage: io_floor.sh BUILD_DIR CORPUS_DIR
# Environment: FILES (default "BIG.TXT"), RUNS (default 9) and WARMUP (2)
# per command, KEEP=1 to keep the scratch folder; OUT=DIR also writes each row
# as a line "floor FILE LABEL SECONDS RATIO" (tab-separated) to DIR/floor.tsv
# for a caller such as compare.sh.
# Needs hyperfine (Debian package hyperfine).
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR CORPUS_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
corpus=$(cd "$2" && pwd)
vorn=$build/vorn
unvorn=$build/unvorn
FILES=${FILES:-BIG.TXT}
RUNS=${RUNS:-9}
WARMUP=${WARMUP:-2}
python=/usr/bin/python3
for program in "$vorn" "$unvorn"; do
  [ -x "$program" ] || { echo "io_floor: $program is not built" >&2; exit 1; }
done
for tool in hyperfine $python; do
  command -v "$tool" >/dev/null || { echo "io_floor: $tool is needed" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-floor.XXXXXX")
if [ "${KEEP:-0}" != 1 ]; then trap 'rm -rf "$scratch"' EXIT; fi
record=/dev/null
if [ -n "${OUT:-}" ]; then
  mkdir -p "$OUT"
  record=$OUT/floor.tsv
  : > "$record"
fi

# The median of one command, in seconds; `prepare` runs before each run.
# The runs start after a sync, so that no write-back that an earlier command
# (or a caller's) set going runs beside them.
median() {
  local prepare=$1 command=$2 json=$scratch/run.json
  hyperfine --style none --setup sync -w "$WARMUP" -r "$RUNS" -p "$prepare" --export-json "$json" "$command" >/dev/null 2>&1
  $python -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$json"
}

# row LABEL SECONDS FLOOR_SECONDS: printed, and recorded for OUT.
row() {
  local ratio
  ratio=$(echo "$2 / $3" | bc -l)
  printf '%-34s %8.1f ms  %5.2f x floor\n' "$1" "$(echo "$2 * 1000" | bc -l)" "$ratio"
  printf 'floor\t%s\t%s\t%s\t%s\n' "$name" "$1" "$2" "$ratio" >> "$record"
}

for name in $FILES; do
  [ -f "$corpus/$name" ] || { echo "io_floor: $corpus/$name is missing" >&2; exit 1; }
  work=$scratch/$name.d
  mkdir -p "$work/restored" "$work/source"
  cp "$corpus/$name" "$work/$name"
  # vorn's output name beside F; a copy of it is what unvorn restores.
  (cd "$work" && "$vorn" "$name" >/dev/null 2>&1)
  named=$(cd "$work" && ls | grep -v -x -e "$name" -e source -e restored)
  cp "$work/$named" "$work/source/$named"
  in=$work/$name
  sq=$work/source/$named
  out=$work/out
  echo "$name ($(stat -c %s "$in") bytes, squeezed $(stat -c %s "$sq"))"

  read_in=$(median "true" "cat $in > /dev/null")
  read_sq=$(median "true" "cat $sq > /dev/null")
  write_sq=$(median "rm -f $out" "cat $sq > $out")
  write_in=$(median "rm -f $out" "cat $in > $out")
  squeeze_floor=$(echo "$read_in + $write_sq" | bc -l)
  restore_floor=$(echo "$read_sq + $write_in" | bc -l)

  row "floor: squeeze" "$squeeze_floor" "$squeeze_floor"
  row "vorn F (fresh)" "$(median "rm -f $work/$named" "cd $work && $vorn $name")" "$squeeze_floor"
  row "vorn - F > fresh file" "$(median "rm -f $out" "cd $work && $vorn - $name > $out")" "$squeeze_floor"
  row "floor: restore" "$restore_floor" "$restore_floor"
  row "unvorn F (fresh)" "$(median "rm -f $work/restored/$name" "$unvorn -f -C $work/restored $sq")" "$restore_floor"
  row "unvorn -c F > fresh file" "$(median "rm -f $out" "$unvorn -c $sq > $out")" "$restore_floor"
done
