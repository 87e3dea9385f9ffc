// The coding loop of the second pass: the Huffman codes of the pre-coded
// stream packed into the code stream, least significant bit first, a block
// of input at a time.
//
// Codes are added to a 64-bit accumulator and every whole byte in it is
// stored at once, with no branch on the code; each block's pre-coded bytes
// are packed in one loop, three codes per store, or for a large input six
// from three lookups of two codes each (pack_loops.h). The bytes are those
// of sending every code one bit at a time from its bit 0, without gaps, the
// last byte padded with zero bits.
#pragma once

#include "platform/in_file.h"
#include "platform/out_stream.h"

struct PackReport {
  bool write_failed;  // a write failed; the stream is in its error state and the pass stopped
  bool met_uncoded;   // a symbol had no code, so the input is not the one analysed
};

// Reads the input to its end through the pre-coder, adding every raw byte to
// input_checksum, and writes the code stream of the code table to the
// output, ended by the code of EOF_SYMBOL. A symbol without a code adds no
// bits: only an input changed since its analysis has one.
PackReport write_code_stream(InFile& in, OutStream& out);

// The input size from which the packer looks up the codes of two bytes at
// once. Making the pair tables takes a few microseconds, but their first use
// in a run brings 320 KiB into memory, which pays only from about this size.
constexpr long long PAIR_INPUT_SIZE = 256 << 10;

// Test seam: that size for the files that follow; 0 for every file.
void pack_pairs_from(long long input_size);
