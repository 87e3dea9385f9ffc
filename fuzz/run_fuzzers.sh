#!/usr/bin/env bash
# Builds the fuzz targets when needed, makes the seeds and runs each target
# for a given time; fails when any target finds a crash, leak, timeout or
# memory blow-up.
#
#   fuzz/run_fuzzers.sh [SECONDS_EACH] [BUILD_DIR]
#
# SECONDS_EACH defaults to 60, BUILD_DIR to build-fuzz (configured with
# clang++ and -DVORN_FUZZ=ON if it has no build yet). The environment may set
#   FUZZ_TARGETS  targets to run, in turn (default: reader_fuzz round_trip_fuzz decoder_fuzz restore_fuzz squeeze_model_fuzz library_fuzz restorer_fuzz)
#   FUZZ_WORKERS  fuzzing processes per target (default 1; more runs libFuzzer's fork mode)
#   FUZZ_MAX_LEN  longest input tried (default 8192 for the reader, 16384 for the round trip)
#   BUILD_JOBS    parallel compile jobs (default 2)
# Each target keeps its corpus in BUILD_DIR/fuzz-corpus/TARGET, so later runs
# go on from what earlier ones found; findings land in
# BUILD_DIR/fuzz-artifacts/TARGET and the logs in BUILD_DIR/fuzz-logs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
targets=${FUZZ_TARGETS:-reader_fuzz round_trip_fuzz decoder_fuzz restore_fuzz squeeze_model_fuzz library_fuzz restorer_fuzz}
workers=${FUZZ_WORKERS:-1}
jobs=${BUILD_JOBS:-2}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DVORN_FUZZ=ON -DVORN_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
fi
cmake --build "$build" -j "$jobs" > "$build/fuzz-build.log" 2>&1 || {
  cat "$build/fuzz-build.log"
  exit 1
}
# The squeezed seeds come from this build's own vorn when it has one.
"$root/fuzz/make_seeds.sh" "$build/fuzz-seeds" "$build/vorn"

max_len() {
  [ -z "${FUZZ_MAX_LEN:-}" ] || { echo "$FUZZ_MAX_LEN"; return; }
  case $1 in
    round_trip_fuzz | squeeze_model_fuzz | library_fuzz) echo 16384 ;;  # room for an input that makes vorn rescale
    decoder_fuzz) echo 65664 ;;  # the cyclic-64k seed whole: a walk past the table's growth points
    *) echo 8192 ;;
  esac
}
seed_dir() {
  case $1 in
    round_trip_fuzz | squeeze_model_fuzz) echo "$build/fuzz-seeds/round_trip" ;;
    decoder_fuzz) echo "$build/fuzz-seeds/decoder" ;;
    *) echo "$build/fuzz-seeds/reader" ;;
  esac
}

status=0
for target in $targets; do
  corpus=$build/fuzz-corpus/$target
  artifacts=$build/fuzz-artifacts/$target
  log=$build/fuzz-logs/$target.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=512 -max_len="$(max_len "$target")"
           -artifact_prefix="$artifacts/" -print_final_stats=1)
  if [ "$workers" -gt 1 ]; then
    options+=(-fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
  fi
  before=$(ls "$artifacts" | wc -l)
  echo "== $target: ${seconds}s, $workers worker(s)"
  rc=0
  (cd "$artifacts" && "$build/$target" "${options[@]}" "$corpus" "$(seed_dir "$target")") > "$log" 2>&1 || rc=$?
  found=$(( $(ls "$artifacts" | wc -l) - before ))
  # Plain mode ends with "Done N runs"; fork mode reports "#N: ..." lines.
  runs=$(grep -oE '^Done [0-9]+ runs' "$log" | tail -1 | grep -oE '[0-9]+' || true)
  [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+:' "$log" | tail -1 | tr -dc '0-9' || true)
  echo "   executions: ${runs:-?}, exit status $rc, new findings: $found (log: $log)"
  if [ "$rc" -ne 0 ] || [ "$found" -gt 0 ]; then
    grep -E 'ERROR|SUMMARY|\*\*\* fuzz target|Test unit written' "$log" | head -20 || true
    status=1
  fi
done
exit $status
