#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets from nothing but the stored
# examples of tests/golden and data generated here, squeezed by our own vorn.
#
#   fuzz/make_seeds.sh [OUT_DIR] [VORN]
#
# OUT_DIR/reader      squeezed and plain files for reader_fuzz
# OUT_DIR/round_trip  raw inputs for round_trip_fuzz and squeeze_model_fuzz
# OUT_DIR/decoder     trees and code streams for decoder_fuzz
# OUT_DIR defaults to build-fuzz/fuzz-seeds, VORN to build/vorn. Without a built vorn
# only the stored examples and the raw inputs are made.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../build-fuzz/fuzz-seeds}
vorn=${2:-$here/../build/vorn}
# Made afresh: no seed of a stored file since renamed stays behind.
rm -rf "$out/reader" "$out/round_trip" "$out/decoder"
mkdir -p "$out/reader" "$out/round_trip"

# Bytes from hex pairs on standard input.
bytes() { printf "$(tr -d ' \n' | sed 's/\(..\)/\\x\1/g')"; }

# The stored examples: the worked examples of the squeezed format, each with
# the trailer of 1 January 1985, 12:00:00, and the damaged files beside them.
golden=$here/../tests/golden
for f in "$golden"/examples/*.TQT "$golden"/examples/*.SQ; do
  cp "$f" "$out/reader/example-$(basename "$f" | tr 'A-Z.' 'a-z-')"
done
for f in "$golden"/damaged/*; do
  cp "$f" "$out/reader/damaged-$(basename "$f")"
done
# Not squeezed: the magic with its bytes swapped, and plain text.
echo "FF 76 00 00 41 00" | bytes > "$out/reader/plain-swapped-magic"
printf 'plain text\nsecond line\n' > "$out/reader/plain-text"

# Decoder cases: flags, node count, block seed, then references written as
# folded values (below the node count a node, above it node count + symbol),
# then the code stream. A lenient and a strict two-node tree (a = 0,
# EOF_SYMBOL = 10, REPEAT_MARK = 11), a back reference to the root, and the
# empty tree.
mkdir -p "$out/decoder"
two_nodes="02 07 00 00 00 63 00 01 00 02 01 92 00"
echo "00 $two_nodes 00 1B 0F FF 3C 55 AA 00 00 77 FF" | bytes > "$out/decoder/lenient-two-nodes"
echo "01 $two_nodes 00 1B 0F FF 3C 55 AA 00 00 77 FF" | bytes > "$out/decoder/strict-two-nodes"
echo "02 02 05 00 00 00 00 00 63 00 01 00 02 01 FF 0F 00 FF" | bytes > "$out/decoder/back-to-root"
echo "00 00 01 00 00 00 FF 41" | bytes > "$out/decoder/empty-tree"
# A lenient cycle (node 0 on bit 0 to node 1, node 1 on bit 0 back to node
# 0; bit 1 gives a and EOF_SYMBOL): some a's in table steps, then 64 KiB of
# zero bits walked round the cycle past every growth point of the table at
# once, then a's and the end.
{
  echo "00 02 00 00 00 00 01 00 63 00 00 00 02 01" | bytes
  head -c 16 /dev/zero | tr '\0' '\377'
  head -c 65536 /dev/zero
  head -c 64 /dev/zero | tr '\0' '\377'
  printf '\x02'
} > "$out/decoder/cyclic-64k"

# Raw inputs, the ones of the worked examples first.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/EMPTY.TXT"
printf 'A' > "$work/ONE.TXT"
printf 'AAAA' > "$work/RUN.TXT"
printf '\x90' > "$work/MARK.TXT"
head -c 300 /dev/zero | tr '\0' 'A' > "$work/LONG.TXT"

# Text-like lines from a small vocabulary.
awk 'BEGIN {
  n = split("the a squeezed file of an old archive lists its bytes on drive B: with names " \
            "and codes\tthat run long, then short; vorn type DOS 1984", w, " ")
  x = 7
  for (line = 0; line < 60; ++line) {
    count = 3 + line % 9
    s = ""
    for (i = 0; i < count; ++i) { x = (x * 1103 + 12345) % 65536; s = s (i ? " " : "") w[1 + x % n] }
    print s
  }
}' > "$work/TEXT.TXT"

# Runs of every length class: below 3, 3 to 255, and cut after 255, of
# ordinary bytes, 0x00, 0xFF, LF and the repeat mark itself.
awk 'BEGIN {
  split("41 90 00 FF 0A 20 90 41", b, " ")
  split("1 2 3 4 254 255 256 257 300 510 511 17", len, " ")
  x = 3
  for (r = 0; r < 48; ++r) {
    x = (x * 1103 + 12345) % 65536
    byte = b[1 + r % 8]; n = len[1 + x % 12]
    for (i = 0; i < n; ++i) printf "%s", byte
  }
}' | bytes > "$work/RUNS.DAT"

# Every byte value, twice over.
awk 'BEGIN { for (k = 0; k < 2; ++k) for (i = 0; i < 256; ++i) printf "%02X", i }' | bytes > "$work/BYTES.DAT"

# Counts 1, 2, 3, 5, ... 2584 (Fibonacci numbers), no byte twice in a row.
# With EOF_SYMBOL's count of 1 each merge of the Huffman tree takes the node
# made just before, so the tree is a chain 17 deep and vorn has to rescale.
awk 'BEGIN {
  n = 18; f[1] = 1; f[2] = 1
  for (i = 3; i <= n; ++i) f[i] = f[i - 1] + f[i - 2]
  total = 0
  for (i = 2; i <= n; ++i) { left[i] = f[i]; total += f[i] }
  prev = 0
  for (k = 0; k < total; ++k) {
    best = 0
    for (i = 2; i <= n; ++i)
      if (i != prev && left[i] > 0 && (best == 0 || left[i] > left[best])) best = i
    if (best == 0) best = prev
    left[best]--; prev = best
    printf "%02X", 64 + best
  }
}' | bytes > "$work/FIB.DAT"

for f in "$work"/*; do
  cp "$f" "$out/round_trip/$(basename "$f" | tr 'A-Z.' 'a-z-')"
done

if [ ! -x "$vorn" ]; then
  echo "make_seeds.sh: no vorn at $vorn; squeezed seeds left out" >&2
  exit 0
fi
(cd "$work" && "$vorn" TEXT.TXT RUNS.DAT BYTES.DAT FIB.DAT LONG.TXT EMPTY.TXT > /dev/null 2> vorn.log) || {
  cat "$work/vorn.log" >&2
  echo "make_seeds.sh: vorn failed" >&2
  exit 1
}
grep -q 'rescaling' "$work/vorn.log" || echo "make_seeds.sh: FIB.DAT no longer needs rescaling" >&2
for name in TEXT.TQT RUNS.DQT BYTES.DQT FIB.DQT LONG.TQT EMPTY.TQT; do
  cp "$work/$name" "$out/reader/squeezed-$(echo "$name" | tr 'A-Z.' 'a-z-')"
done
# Several squeezed files one after another, as vorn - writes them.
cat "$work/LONG.TQT" "$work/EMPTY.TQT" "$work/RUNS.DQT" > "$out/reader/squeezed-stream"
