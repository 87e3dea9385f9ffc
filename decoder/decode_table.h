// The decode table of one squeezed file: for each k-bit prefix of the code
// stream ahead, what the bit-by-bit walk from the root does with those bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "decoder/squeezed_header.h"

// The largest prefix a table answers: 2^13 four-byte entries, 32 KiB, sit in
// the first-level cache's neighbourhood and cover nearly every code of a text.
constexpr int MAX_TABLE_BITS = 13;

struct DecodeEntry {
  std::uint16_t value;  // the symbol (0 to EOF_SYMBOL) or, for a node, its index
  std::uint8_t bits;    // bits the entry uses: a leaf's code length, or the table's k
  std::uint8_t leaf;    // 1: value is a symbol; 0: the walk goes on from node `value`
};

struct DecodeTable {
  int bits = 0;  // k; 0 means no table (the walk does everything)
  std::array<DecodeEntry, std::size_t{1} << MAX_TABLE_BITS> entries{};
};

// The k for a code stream of which `bytes_in_hand` bytes are buffered: none
// under 64 bytes, where building would cost more than it saves, then growing
// with the data so the build never dominates.
int table_bits_for(std::size_t bytes_in_hand);

// Builds `table` with `bits` (0 to MAX_TABLE_BITS) for `tree`; with 0 it is
// only marked empty. Costs about 2^bits steps, whatever the tree's shape.
void build_decode_table(DecodeTable& table, const DecodeTree& tree, int bits);
