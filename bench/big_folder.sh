#!/usr/bin/env bash
# CPU per file of vorn in big folders, for a few folder sizes N:
#
#   names:    N tiny files named one by one on one command line (vorn F000001
#             F000002 ...), so every output name is looked up in a folder that
#             grows to 2 N entries;
#   patterns: N / 10 patterns (G000001.? ...) over a folder of N files, then
#             one plain name: every pattern searches the whole folder and
#             finds nothing (found names stop at 511 in all), so the run
#             squeezes one file and its figure is per pattern.
#
# Each figure is the CPU of one run (user + system, then user alone) divided
# by the files it squeezed or the patterns it searched, with the run's peak
# resident memory. A lookup that costs the
# same per file at every size gives the same figure in every row.
#
# Usage: big_folder.sh BUILD_DIR [N ...]      (default N: 1000 10000 100000)
# Environment: TMPDIR for the scratch folder, KEEP=1 to keep it.
# Needs /usr/bin/time (Debian package time).
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [N ...]" >&2
  exit 2
fi
vorn=$(cd "$1" && pwd)/vorn
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)
[ -x "$vorn" ] || { echo "big_folder: $vorn is not built" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "big_folder: /usr/bin/time is missing" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/big_folder.XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$scratch"' EXIT

# Runs vorn with the arguments in the file $2 inside folder $1 and prints
# the CPU seconds it used, the user part of them and its peak RSS in KB. A clean environment keeps the argument list
# within the system's limit.
cpu_of_run() {
  local folder=$1 list=$2 args
  mapfile -t args <"$list"
  (cd "$folder" && env -i /usr/bin/time -f '%U %S %M' -o "$scratch/time" "$vorn" "${args[@]}" >/dev/null 2>&1) ||
    { echo "big_folder: vorn failed in $folder" >&2; exit 1; }
  awk '{ printf "%.3f %.3f %d", $1 + $2, $1, $3 }' "$scratch/time"
}

per_file_us() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.1f", s * 1e6 / n }'; }

# Makes a folder of N one-byte files F000001 ... and answers its path.
make_folder() {
  local n=$1 folder=$scratch/$2
  mkdir "$folder"
  (cd "$folder" && seq -f 'F%06g' 1 "$n" | xargs sh -c 'for f; do printf x > "$f.T"; done' sh)
  echo "$folder"
}

printf '%-9s %8s %8s %12s %12s %10s\n' scenario N count 'CPU/each us' 'user/each us' 'peak KB'
for n in "${sizes[@]}"; do
  folder=$(make_folder "$n" "names-$n")
  seq -f 'F%06g.T' 1 "$n" >"$scratch/list"
  result=$(cpu_of_run "$folder" "$scratch/list")
  read -r cpu user rss <<<"$result"
  printf '%-9s %8d %8d %12s %12s %10d\n' names "$n" "$n" "$(per_file_us "$cpu" "$n")" "$(per_file_us "$user" "$n")" "$rss"
  rm -rf "$folder"

  folder=$(make_folder "$n" "patterns-$n")
  seq -f 'G%06g.?' 1 10 "$n" >"$scratch/list"
  count=$(wc -l <"$scratch/list")
  echo F000001.T >>"$scratch/list"
  result=$(cpu_of_run "$folder" "$scratch/list")
  read -r cpu user rss <<<"$result"
  printf '%-9s %8d %8d %12s %12s %10d\n' patterns "$n" "$count" "$(per_file_us "$cpu" "$count")" \
    "$(per_file_us "$user" "$count")" "$rss"
  rm -rf "$folder"
done
