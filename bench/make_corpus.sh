#!/usr/bin/env bash
# Makes the benchmark corpus in OUTDIR from files that ship on this machine
# image, then prints each file's sha256 and order-0 entropy.
#
#   TEXT.TXT   20,000,000 bytes: licences, manual pages, C headers
#   EXEC.BIN   20,000,000 bytes: ELF programs from /usr/bin, then libraries from /usr/lib
#   RUNS.BIN   20,000,000 bytes: a generated sparse 8-bit raster (5000 x 4000), long runs
#   BIG.TXT   200,000,000 bytes: manual pages in all languages, Python and Perl
#                               sources, documentation, C headers
#   LIBS.BIN  100,000,000 bytes: shared libraries from /usr/lib, concatenated
#   SMALL/     F0001.TXT ... F0500.TXT, 1 to 30 KiB each, cut from BIG.TXT
#   EMPTY.TXT  0 bytes;  ONE.TXT  1 byte
#
# The file lists are sorted and every size is fixed, so the same packages give
# the same bytes on any machine. OUTDIR/SHA256SUMS lists every file's sum.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
out=$1
command -v python3 >/dev/null || { echo "make_corpus: python3 is needed" >&2; exit 1; }

mkdir -p "$out"
python3 "$here/corpus.py" build "$out"

cd "$out"
main_files=(TEXT.TXT EXEC.BIN RUNS.BIN BIG.TXT LIBS.BIN EMPTY.TXT ONE.TXT)
small_files=(SMALL/F*.TXT)
sha256sum "${main_files[@]}" "${small_files[@]}" > SHA256SUMS

small_sum=$(sha256sum "${small_files[@]}" | sha256sum | cut -d' ' -f1)
{
  printf 'file\tbytes\tbits/byte\tbound (bytes)\tsha256\n'
  for f in "${main_files[@]}"; do
    stats=$(python3 "$here/corpus.py" entropy "$f")
    printf '%s\t%s\n' "$stats" "$(sha256sum "$f" | cut -d' ' -f1)"
  done
  stats=$(python3 "$here/corpus.py" entropy-of-all "SMALL/ (${#small_files[@]} files)" "${small_files[@]}")
  printf '%s\t%s\n' "$stats" "$small_sum (of their sha256sum list)"
} | column -t -s $'\t'
echo
echo "Every file's sha256: $out/SHA256SUMS"
