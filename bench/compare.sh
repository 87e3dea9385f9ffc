#!/usr/bin/env bash
# Whole-program comparison of vorn and type with the tools users already have,
# in one run, on the same files of a corpus made by make_corpus.sh:
#
#   vorn F (squeezed file written next to it), vorn - F (to /dev/null, on all
#   threads and on one), zstd -1 -T1 -c and lz4 -1 -c (to /dev/null),
#   type F's squeezed file (to /dev/null), unvorn -c of it (to /dev/null) and
#   unvorn of it (to a file, as gzip -d -k), gzip -1, gzip -6, zstd -1 (each to a
#   file), zstd -1 -c (to /dev/null), gzip -d, zstd -d (to /dev/null), gzip -d -k
#   (to a file), cat; the library's vorn_squeeze_fd and vorn_restore_fd of F
#   (bench/library_tool.c, to /dev/null), and its push restorer in 64 KiB
#   steps beside vorn_restore_fd;
#   vorn '*.TXT' over the 500 small files against gzip -1 -k over them;
#   2,000 small files of 256 B to 64 KiB: vorn against zstd -1 and lz4 -1,
#   unvorn -C against zstd -d and lz4 -d, with system calls per file;
#   the empty and the one-byte file against gzip -1;
#   every command that writes a file both replacing its earlier output and,
#   marked "(fresh)", with that output removed before each run;
#   peak RSS of vorn (on one thread), type and unvorn on a 1 MB and a 200 MB
#   input, and of vorn on all threads on the 20 MB and the 200 MB text;
#   the thread-count sweep of decode_threads.sh on the same files, and the
#   I/O floor rows of io_floor.sh on those of 100 MB or more, in the same run;
#   last, one "speed goals" table of the ratios the goals are set on.
#
# Usage: compare.sh BUILD_DIR CORPUS_DIR
# Environment: RUNS (default 15) and WARMUP (3) for the 20 MB files, the
# small files, the sweep and the floor rows, BIG_RUNS (5) for the files of
# 100 MB or more (LIBS.BIN, BIG.TXT), TINY_RUNS (300) for the 0- and 1-byte
# files, FILES (default "TEXT.TXT EXEC.BIN RUNS.BIN LIBS.BIN BIG.TXT"), KEEP=1
# to keep the scratch folder, TIMER=time-loop to time without hyperfine (the
# sweep and the floor rows need hyperfine and are left out without it).
# A full run with the defaults takes about six minutes on 15 cores (340 s,
# the sweep and the floor rows included).
#
# Timing uses hyperfine (Debian package hyperfine) without a shell between it
# and the program; without hyperfine, /usr/bin/time -v in a loop, median taken.
# Peak RSS always comes from /usr/bin/time -v (Debian package time).
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR CORPUS_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
corpus=$(cd "$2" && pwd)
vorn=$build/vorn
type_=$build/type
unvorn=$build/unvorn
# The library's calls as commands (built with -DVORN_BENCH=ON).
library_tool=$build/library_tool
RUNS=${RUNS:-15}
WARMUP=${WARMUP:-3}
BIG_RUNS=${BIG_RUNS:-5}
TINY_RUNS=${TINY_RUNS:-300}
FILES=${FILES:-TEXT.TXT EXEC.BIN RUNS.BIN LIBS.BIN BIG.TXT}

for program in "$vorn" "$type_" "$unvorn" "$library_tool"; do
  [ -x "$program" ] || { echo "compare: $program is not built" >&2; exit 1; }
done
for tool in gzip zstd cat python3; do
  command -v "$tool" >/dev/null || { echo "compare: $tool is needed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "compare: /usr/bin/time is needed (apt-get install -y time)" >&2; exit 1; }
timer=${TIMER:-}
if [ -z "$timer" ]; then
  if command -v hyperfine >/dev/null; then timer=hyperfine; else timer=time-loop; fi
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-compare.XXXXXX")
if [ "${KEEP:-0}" != 1 ]; then trap 'rm -rf "$scratch"' EXIT; fi
manifest=$scratch/manifest.tsv
: > "$manifest"

log() { printf '%s\n' "$*" >&2; }
if command -v lz4 >/dev/null; then have_lz4=1; else have_lz4=0; log "compare: lz4 missing; its rows are left out"; fi

# The squeezed file's name: the middle letter of the extension becomes Q,
# a one-letter extension gains a Q, no extension gives .QQQ.
squeezed_name() {
  local name=$1 base ext
  case $name in
    *.*) base=${name%.*}; ext=${name##*.} ;;
    *) printf '%s.QQQ' "$name"; return ;;
  esac
  case ${#ext} in
    0) printf '%s.QQQ' "$base" ;;
    1) printf '%s.%sQ' "$base" "$ext" ;;
    *) printf '%s.%sQ%s' "$base" "${ext:0:1}" "${ext:2}" ;;
  esac
}

# What type must write for a file: its bytes with every LF sent as CR LF.
listed_sha256() {
  python3 -c 'import sys; sys.stdout.buffer.write(open(sys.argv[1], "rb").read().replace(b"\n", b"\r\n"))' "$1" |
    sha256sum | cut -d' ' -f1
}

# time_group GROUP BYTES DIR WARMUP RUNS [-p PREPARE] LABEL COMMAND [...]
# Times each command, run in DIR with standard output and error to /dev/null,
# and records the results for the table. A command given "-p PREPARE" has
# PREPARE run (untimed, no shell) before each of its runs, e.g. removing its
# outputs so that every run writes fresh files instead of replacing them.
# Each command's runs start after a sync, so that no write-back that an
# earlier command set going (replacing a file starts one) runs beside them.
time_group() {
  local group=$1 bytes=$2 dir=$3 warmup=$4 runs=$5 prepare=true
  shift 5
  local json=$scratch/time-$group.json labels=() commands=() prepares=()
  while [ $# -gt 0 ]; do
    if [ "$1" = -p ]; then prepare=$2; shift 2; continue; fi
    labels+=("$1"); commands+=("$2"); prepares+=("$prepare"); prepare=true
    shift 2
  done
  log "timing $group ($timer, $warmup warm-up and $runs timed runs per command)"
  if [ "$timer" = hyperfine ]; then
    local args=() i
    for i in "${!labels[@]}"; do
      args+=(--prepare "${prepares[$i]}" -n "${labels[$i]}" "${commands[$i]}")
    done
    (cd "$dir" && hyperfine -N --style basic --setup sync --warmup "$warmup" --runs "$runs" \
       --export-json "$json" "${args[@]}" >&2)
  else
    (cd "$dir" && time_loop "$json" "$warmup" "$runs")
  fi
  printf 'time\t%s\t%s\t%s\n' "$group" "$bytes" "$json" >> "$manifest"
}

# Without hyperfine: each command WARMUP + RUNS times under /usr/bin/time -v,
# its wall time taken around that call from bash's microsecond clock (time's
# own figure has only 10 ms steps; its start-up cost is the same for every
# command); writes the times in hyperfine's JSON layout (median taken later).
# The command words are split as a shell would, quotes included, and started
# with no shell in between. Reads time_group's labels, commands and prepares.
time_loop() {
  local json=$1 warmup=$2 runs=$3 first=1 i j wall start end
  local timing=$scratch/time-v.txt
  printf '{"results": [' > "$json"
  for j in "${!labels[@]}"; do
    sync
    local times=() words before
    eval "words=(${commands[$j]})"
    eval "before=(${prepares[$j]})"
    for ((i = 0; i < warmup + runs; i++)); do
      "${before[@]}" >/dev/null 2>&1 || true
      start=$EPOCHREALTIME
      /usr/bin/time -v -o "$timing" "${words[@]}" >/dev/null 2>&1
      end=$EPOCHREALTIME
      wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
      [ "$i" -ge "$warmup" ] && times+=("$wall")
    done
    [ $first = 1 ] || printf ',' >> "$json"
    first=0
    printf '{"command": "%s", "times": [%s]}' "${labels[$j]}" "$(IFS=,; echo "${times[*]}")" >> "$json"
  done
  printf ']}\n' >> "$json"
}

# peak_rss LABEL INPUT_BYTES DIR COMMAND: the largest "Maximum resident set
# size" of three runs, and the most minor page faults: each fault of the
# program's data brings in one page, counted exactly, where the kernel's
# resident-set figure moves in steps of its per-CPU counter batches (128 KiB
# here) from run to run of the same input. The program is started by time itself, with no shell in
# between: the kernel carries a process's peak over an exec, so a shell that
# exec'd the program would count its own pages too.
peak_rss() {
  local label=$1 bytes=$2 dir=$3 i kib faults best=0 most_faults=0 words
  eval "words=($4)"
  for i in 1 2 3; do
    (cd "$dir" && /usr/bin/time -v -o "$scratch/rss.txt" "${words[@]}" >/dev/null 2>&1)
    kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/rss.txt")
    faults=$(awk -F': ' '/Minor .* page faults/ { print $2 }' "$scratch/rss.txt")
    [ "$kib" -gt "$best" ] && best=$kib
    [ "$faults" -gt "$most_faults" ] && most_faults=$faults
  done
  printf 'rss\t%s\t%s\t%s\t%s\n' "$label" "$bytes" "$best" "$most_faults" >> "$manifest"
}

check() {  # check WHAT OK_OR_NOT
  printf 'check\t%s\t%s\n' "$1" "$2" >> "$manifest"
  [ "$2" = ok ] || log "compare: CHECK FAILED: $1"
}

file_size() { stat -c %s "$1"; }

# --- The large files --------------------------------------------------------

for name in $FILES; do
  [ -f "$corpus/$name" ] || { echo "compare: $corpus/$name is missing (run make_corpus.sh)" >&2; exit 1; }
  squeezed=$(squeezed_name "$name")
  work=$scratch/squeeze-$name
  ready=$scratch/expand-$name
  mkdir -p "$work" "$ready"
  cp "$corpus/$name" "$work/$name"
  cp "$corpus/$name" "$ready/$name"
  bytes=$(file_size "$work/$name")

  log "preparing $name"
  (cd "$ready" && "$vorn" "$name" 2>/dev/null && gzip -6 -k -f "$name" && zstd -1 -q -f "$name")
  [ -f "$ready/$squeezed" ] || { echo "compare: vorn did not write $squeezed" >&2; exit 1; }
  if [ "$(cd "$ready" && "$type_" "$squeezed" 2>/dev/null | sha256sum | cut -d' ' -f1)" = "$(listed_sha256 "$ready/$name")" ]
  then check "type $squeezed restores $name" ok; else check "type $squeezed restores $name" FAILED; fi
  if (cd "$ready" && "$vorn" - "$name" 2>/dev/null | cmp -s - "$squeezed")
  then check "vorn - $name writes the bytes of $squeezed" ok; else check "vorn - $name writes the bytes of $squeezed" FAILED; fi
  if (cd "$ready" && "$unvorn" -c "$squeezed" | cmp -s - "$name")
  then check "unvorn -c $squeezed gives the bytes of $name" ok; else check "unvorn -c $squeezed gives the bytes of $name" FAILED; fi
  restored=$scratch/restored-$name
  mkdir -p "$restored"
  if (cd "$ready" && "$unvorn" -C "$restored" "$squeezed" && cmp -s "$restored/$name" "$name")
  then check "unvorn $squeezed restores $name" ok; else check "unvorn $squeezed restores $name" FAILED; fi
  read -r _ _ bits bound < <(python3 "$here/corpus.py" entropy "$ready/$name")
  gz1=$(gzip -1 -c "$ready/$name" | wc -c)
  printf 'size\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$bytes" "$bits" "$bound" \
    "$(file_size "$ready/$squeezed")" "$gz1" "$(file_size "$ready/$name.gz")" "$(file_size "$ready/$name.zst")" >> "$manifest"

  warmup=$WARMUP runs=$RUNS
  if [ "$bytes" -ge 100000000 ]; then warmup=1 runs=$BIG_RUNS; fi
  lz4_one=()
  # The one-thread squeeze's peers start through env as it does.
  [ "$have_lz4" = 1 ] && lz4_one=("lz4 -1 -c" "env lz4 -1 -q -c $name")
  # Each tool that writes a file is timed twice: replacing the output of its
  # previous run (the file system frees the old file's blocks inside the
  # timed run) and writing a fresh one (the old output removed beforehand).
  time_group "squeeze-$name" "$bytes" "$work" "$warmup" "$runs" \
    "vorn" "$vorn $name" \
    -p "rm -f $squeezed" "vorn (fresh)" "$vorn $name" \
    "vorn -" "$vorn - $name" \
    "vorn - (one thread)" "env VORN_THREADS=1 $vorn - $name" \
    "libvorn squeeze" "$library_tool squeeze $name" \
    "gzip -1" "gzip -1 -k -f $name" \
    -p "rm -f $name.gz" "gzip -1 (fresh)" "gzip -1 -k -f $name" \
    "gzip -6" "gzip -6 -k -f $name" \
    "zstd -1" "zstd -1 -q -f $name" \
    -p "rm -f $name.zst" "zstd -1 (fresh)" "zstd -1 -q -f $name" \
    "zstd -1 -c" "zstd -1 -q -c $name" \
    "zstd -1 -T1 -c" "env zstd -1 -T1 -q -c $name" \
    "${lz4_one[@]}"
  time_group "expand-$name" "$bytes" "$ready" "$warmup" "$runs" \
    "type" "$type_ $squeezed" \
    "unvorn -c" "$unvorn -c $squeezed" \
    "libvorn restore" "$library_tool restore $squeezed" \
    "libvorn push" "$library_tool push $squeezed" \
    "unvorn" "$unvorn -f -C $restored $squeezed" \
    "gzip -d" "gzip -d -c $name.gz" \
    "gzip -d -k" "gzip -d -k -f $name.gz" \
    "zstd -d" "zstd -d -q -c $name.zst" \
    "cat" "cat $name"
done

# --- The thread-count sweep and the I/O floor -------------------------------
# Their own scripts, run here with this run's knobs; each leaves its rows in
# the scratch folder for the speed goals table and prints its own table,
# which is kept for the end.

large_files=""
for name in $FILES; do
  [ "$(file_size "$corpus/$name")" -ge 100000000 ] && large_files+="$name "
done
if [ "$timer" = hyperfine ]; then
  log "the thread-count sweep on $FILES"
  OUT=$scratch/sweep RUNS=$RUNS WARMUP=$WARMUP FILES=$FILES \
    bash "$here/decode_threads.sh" "$build" "$corpus" > "$scratch/sweep.txt"
  printf 'sweep\t%s\n' "$scratch/sweep/manifest.tsv" >> "$manifest"
  if [ -n "$large_files" ]; then
    log "the I/O floor on $large_files"
    OUT=$scratch/floor TMPDIR=$scratch RUNS=$RUNS WARMUP=$WARMUP FILES=$large_files \
      bash "$here/io_floor.sh" "$build" "$corpus" > "$scratch/floor.txt"
    printf 'floor\t%s\n' "$scratch/floor/floor.tsv" >> "$manifest"
  fi
else
  log "compare: the thread-count sweep and the I/O floor need hyperfine; left out"
fi

# --- 500 small files in one run ---------------------------------------------

small=$scratch/small
mkdir -p "$small"
cp "$corpus"/SMALL/F*.TXT "$small/"
small_names=$(cd "$small" && ls F*.TXT | tr '\n' ' ')
small_count=$(cd "$small" && ls F*.TXT | wc -l)
small_bytes=$(cat "$small"/F*.TXT | wc -c)
(cd "$small" && "$vorn" '*.TXT' 2>/dev/null)
made=$(cd "$small" && ls F*.TQT 2>/dev/null | wc -l)
if [ "$made" -eq "$small_count" ]; then check "vorn '*.TXT' squeezes all $small_count small files" ok
else check "vorn '*.TXT' squeezes all $small_count small files (made $made)" FAILED; fi
small_squeezed=$(cd "$small" && ls F*.TQT | tr '\n' ' ')
small_gzipped=$(cd "$small" && ls F*.TXT | sed 's/$/.gz/' | tr '\n' ' ')
time_group "small" "$small_bytes" "$small" "$WARMUP" "$RUNS" \
  "vorn '*.TXT'" "$vorn '*.TXT'" \
  -p "rm -f $small_squeezed" "vorn '*.TXT' (fresh)" "$vorn '*.TXT'" \
  "gzip -1 -k" "gzip -1 -k -f $small_names" \
  -p "rm -f $small_gzipped" "gzip -1 -k (fresh)" "gzip -1 -k -f $small_names"

# --- 2,000 small files in one run -------------------------------------------
# 256 B to 64 KiB each (sizes spread evenly on a log scale, fixed seed), cut
# from BIG.TXT; every name given on the command line (vorn's own wildcards
# stop at 511 names). vorn against zstd -1 and lz4 -1, and unvorn -C
# against zstd -d and lz4 -d, each over all of them in one run.
#
# System calls per file (strace -c -f, 15 cores, as root, fresh outputs
# unless said; printed again below the table for the build measured):
#   vorn:       25 (11 newfstatat) -> 20 (10); 26 -> 21 replacing earlier
#               outputs: no signal mask set and restored around the
#               temporary's create and its rename (a flag holds the
#               signals), and the stamp converted without mktime's look
#               at the zone's file (localtime_r, where the zone's offset
#               leaves no doubt)
#   unvorn -C:  22 (7 newfstatat) -> 13 (5): no signal mask, no look at the
#               zone's file; the input looked at once, its size kept, so a
#               file read whole needs no read for its end and one too small
#               for the threads no fstat and lseek to find that out
#   vorn:       20 (10 newfstatat) -> 18 (8); unvorn -C: 13 -> 13: a
#               fresh output an unnamed file (O_TMPFILE) linked into place
#               by its descriptor once complete, instead of a named
#               temporary created in the folder and renamed: no create in
#               the folder, so vorn need not check the folder's names
#               around it, and one link. System time about 85 -> 60 ms
#               (vorn), 75 -> 60 ms (unvorn). An output that replaces a
#               file keeps the named temporary and its rename (21 calls a
#               file, as before): an unnamed file linked beside the old one
#               and renamed over it cost the folder more
# What stays per file (fresh outputs): vorn: the input's stat, open, fstat,
# read and fstat for its stamp; the target's lstat; the folder's names
# checked by the lookup, before and after the link; the unnamed file's create, write,
# stamp, fstat (its device and inode, so the run never replaces it), chmod,
# link and close; the progress line. unvorn: the input's stat at the
# start (protected), open, fstat, read and close; the target's lstat; the
# unnamed file's create, fstat, write, chmod, stamp, link and close.

many=$scratch/many
many_out=$scratch/many-restored
mkdir -p "$many" "$many_out/vorn" "$many_out/zstd"
python3 - "$corpus/BIG.TXT" "$many" <<'PY'
import os, random, sys
random.seed(2000)
text = open(sys.argv[1], "rb").read()
at = 0
for i in range(1, 2001):
    n = int(256 * 256 ** random.random())
    if at + n > len(text):
        at = 0
    with open(os.path.join(sys.argv[2], "F%04d.TXT" % i), "wb") as f:
        f.write(text[at:at + n])
    at += n
PY
many_names=$(cd "$many" && ls F*.TXT | tr '\n' ' ')
many_bytes=$(cat "$many"/F*.TXT | wc -c)
(cd "$many" && "$vorn" $many_names 2>/dev/null && zstd -1 -q -f $many_names)
[ "$have_lz4" = 1 ] && (cd "$many" && lz4 -1 -q -f -m $many_names)
many_squeezed=$(cd "$many" && ls F*.TQT | tr '\n' ' ')
many_zst=$(cd "$many" && ls F*.TXT.zst | tr '\n' ' ')
(cd "$many" && "$unvorn" -C "$many_out/vorn" $many_squeezed)
if (cd "$many" && for f in F*.TXT; do cmp -s "$f" "$many_out/vorn/$f" || exit 1; done)
then check "unvorn -C restores the 2000 small files" ok; else check "unvorn -C restores the 2000 small files" FAILED; fi
lz4_squeeze=() lz4_expand=()
if [ "$have_lz4" = 1 ]; then
  many_lz4=$(cd "$many" && ls F*.TXT.lz4 | tr '\n' ' ')
  lz4_squeeze=(-p "rm -f $many_lz4" "lz4 -1 (fresh)" "lz4 -1 -q -f -m $many_names")
  # lz4 has no output folder: it restores beside its inputs, over the originals' copies.
  mkdir -p "$many_out/lz4"
  (cd "$many" && cp $many_lz4 "$many_out/lz4/")
  lz4_expand=(-p "rm -f $many_names" "lz4 -d" "lz4 -d -q -f -m $many_lz4")
fi
time_group "many" "$many_bytes" "$many" "$WARMUP" "$RUNS" \
  -p "rm -f $many_squeezed" "vorn (fresh)" "$vorn $many_names" \
  -p "rm -f $many_zst" "zstd -1 (fresh)" "zstd -1 -q -f $many_names" \
  "${lz4_squeeze[@]}"
# The restored files' names relative to $many, where the prepares run: the
# 2,000 of them make one argument, which the kernel caps at 128 KiB.
restored_names() { for f in $many_names; do printf '%s ' "../${many_out##*/}/$1/$f"; done; }
time_group "many-restore" "$many_bytes" "$many" "$WARMUP" "$RUNS" \
  -p "rm -f $(restored_names vorn)" "unvorn -C" "$unvorn -C $many_out/vorn $many_squeezed" \
  -p "rm -f $(restored_names zstd)" "zstd -d" "zstd -d -q -f --output-dir-flat $many_out/zstd $many_zst"
[ "$have_lz4" = 1 ] && time_group "many-restore-lz4" "$many_bytes" "$many_out/lz4" "$WARMUP" "$RUNS" \
  "${lz4_expand[@]}"
# System calls per file, for the notes below the table.
many_calls=""
if command -v strace >/dev/null; then
  calls_per_file() {  # DIR COMMAND...: total system calls of COMMAND / 2000
    local dir=$1
    shift
    (cd "$dir" && strace -c -f -o "$scratch/strace.txt" "$@" >/dev/null 2>&1) || true
    awk '$NF == "total" { printf "%.1f", $(NF - 2) / 2000 }' "$scratch/strace.txt"
  }
  (cd "$many" && rm -f $many_squeezed)
  many_calls="vorn $(calls_per_file "$many" "$vorn" $many_names)"
  rm -f "$many_out/vorn"/F*.TXT
  many_calls+=", unvorn -C $(calls_per_file "$many" "$unvorn" -C "$many_out/vorn" $many_squeezed)"
fi

# --- The empty and the one-byte file ----------------------------------------

tiny=$scratch/tiny
mkdir -p "$tiny"
for name in EMPTY.TXT ONE.TXT; do
  cp "$corpus/$name" "$tiny/$name"
  squeezed=$(squeezed_name "$name")
  (cd "$tiny" && "$vorn" "$name" 2>/dev/null && gzip -1 -k -f "$name")
  if [ "$(cd "$tiny" && "$type_" "$squeezed" 2>/dev/null | sha256sum | cut -d' ' -f1)" = "$(listed_sha256 "$tiny/$name")" ]
  then check "type $squeezed restores $name" ok; else check "type $squeezed restores $name" FAILED; fi
  time_group "tiny-$name" "$(file_size "$tiny/$name")" "$tiny" 20 "$TINY_RUNS" \
    "vorn" "$vorn $name" \
    -p "rm -f $squeezed" "vorn (fresh)" "$vorn $name" \
    "gzip -1" "gzip -1 -k -f $name" \
    -p "rm -f $name.gz" "gzip -1 (fresh)" "gzip -1 -k -f $name" \
    "type" "$type_ $squeezed" \
    "unvorn -c" "$unvorn -c $squeezed" \
    "gzip -d" "gzip -d -c $name.gz"
done

# --- Peak RSS ---------------------------------------------------------------

log "measuring peak RSS"
rss_dir=$scratch/rss
mkdir -p "$rss_dir"
head -c 1000000 "$corpus/TEXT.TXT" > "$rss_dir/MEG.TXT"
cp "$corpus/BIG.TXT" "$rss_dir/BIG.TXT"
cp "$corpus/TEXT.TXT" "$rss_dir/TEXT.TXT"
for name in MEG.TXT BIG.TXT; do
  bytes=$(file_size "$rss_dir/$name")
  squeezed=$(squeezed_name "$name")
  # vorn, type and unvorn on one thread here; on all of them below.
  (export VORN_THREADS=1
   peak_rss "vorn $name" "$bytes" "$rss_dir" "$vorn $name"
   peak_rss "vorn - $name" "$bytes" "$rss_dir" "$vorn - $name"
   peak_rss "type $squeezed" "$bytes" "$rss_dir" "$type_ $squeezed"
   peak_rss "unvorn -c $squeezed" "$bytes" "$rss_dir" "$unvorn -c $squeezed")
  peak_rss "gzip -6 $name" "$bytes" "$rss_dir" "gzip -6 -c $name"
  peak_rss "zstd -1 $name" "$bytes" "$rss_dir" "zstd -1 -q -c $name"
  peak_rss "cat $name" "$bytes" "$rss_dir" "cat $name"
done
peak_rss "vorn '*.TXT' (small files)" "$small_bytes" "$small" "$vorn '*.TXT'"
for name in TEXT.TXT BIG.TXT; do
  squeezed=$(squeezed_name "$name")
  peak_rss "vorn $name (all threads)" "$(file_size "$rss_dir/$name")" "$rss_dir" "$vorn $name"
  peak_rss "type $squeezed (all threads)" "$(file_size "$rss_dir/$name")" "$rss_dir" "$type_ $squeezed"
  peak_rss "unvorn -c $squeezed (all threads)" "$(file_size "$rss_dir/$name")" "$rss_dir" "$unvorn -c $squeezed"
done

# --- The table --------------------------------------------------------------

{
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
       "$(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)," \
       "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
  echo "timer: $timer$( [ "$timer" = hyperfine ] && echo " $(hyperfine --version | cut -d' ' -f2), no shell (-N)")" \
       "| $(gzip --version | head -1) | zstd $(zstd --version | grep -o 'v[0-9.]*')"
  echo
  python3 "$here/compare_table.py" "$manifest"
  [ -n "$many_calls" ] && echo "2,000 small files, system calls per file (strace -c -f): $many_calls"
  if [ -f "$scratch/sweep.txt" ]; then
    echo
    echo "Decoding on 1, 2, 4, 8 and all threads and the default count (decode_threads.sh):"
    echo
    cat "$scratch/sweep.txt"
  fi
  if [ -f "$scratch/floor.txt" ]; then
    echo
    echo "On all threads against the I/O floor (io_floor.sh):"
    echo
    cat "$scratch/floor.txt"
  fi
  echo
  python3 "$here/compare_table.py" --goals "$manifest"
}
