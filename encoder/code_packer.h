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
//
// Fast path: both loops are held to the one-byte-a-time packer of
// tests/model/byte_coder.h (next_packed_byte) by squeeze_model_fuzz and
// tests/unit/engine_code_writer_test.cc.
#pragma once

#include <cstdint>

#include "encoder/huffman_code.h"
#include "encoder/pack_loops.h"
#include "encoder/run_coder.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"

// The input size from which the packer looks up the codes of two bytes at
// once. Making the pair tables takes a few microseconds, but their first use
// in a run brings 320 KiB into memory, which pays only from about this size.
constexpr long long PAIR_INPUT_SIZE = 256 << 10;

// The packer of one squeeze: its code tables and the bits between two
// stretches of pre-coded bytes. It packs straight into the output stream's
// buffer, flushing it whenever a slice of codes might not fit.
struct CodePacker {
  std::uint64_t held = 0;  // bits not yet in a whole byte: fewer than 8 between codes
  unsigned held_bits = 0;
  std::uint32_t seen = 0;  // every entry used, or-ed
  OutStream* out = nullptr;
  bool failed = false;
  bool pairs = false;  // the pair tables hold this file's codes
  // From this input size on the pair tables are used (a test seam: 0 for
  // every file, a huge size for none).
  long long pairs_from = PAIR_INPUT_SIZE;
  // The pair tables are touched only by the files that use them.
  PackTables tables;

  void make_room(std::size_t bytes);
  void add(const std::uint8_t* p, std::size_t n);
  void put(std::uint32_t e);
  void finish_slice(const PackState& s);
};

// The packer's entries for the code table, and the pair tables when `pairs`.
void make_pack_tables(PackTables& tables, const HuffmanCode& code, bool pairs);

struct PackReport {
  bool write_failed;  // a write failed; the stream is in its error state and the pass stopped
  bool met_uncoded;   // a symbol had no code, so the input is not the one analysed
};

// Reads the input to its end through the pre-coder, adding every raw byte to
// `checksum`, and writes the code stream of the code table to the output,
// ended by the code of EOF_SYMBOL. A symbol without a code adds no bits:
// only an input changed since its analysis has one.
PackReport write_code_stream(CodePacker& packer, PreCoder& pre, const HuffmanCode& code, std::uint16_t& checksum,
                             InFile& in, OutStream& out);
