// The decode table of one squeezed file: for each k-bit prefix of the code
// stream ahead, what the bit-by-bit walk from the root does with those bits.
//
// An entry is one 32-bit word:
//   bits 0-7    bits the entry uses (both literals' codes, a leaf's code, or k)
//   bits 8-11   length of the first symbol's code
//   bits 12-13  bytes the entry gives: one or two literals, neither
//               REPEAT_MARK nor EOF_SYMBOL (in text form an LF alone, as
//               CR LF); 0 for any other entry
//   bit 14      1 when the walk reaches no leaf within k bits
//   bit 15      1 for the text form's LF, given as CR LF
//   bits 16-31  the bytes (first in 16-23, second in 24-31); otherwise
//               the symbol (REPEAT_MARK or EOF_SYMBOL) or the node reached
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "decoder/squeezed_header.h"

// The largest prefix a table answers: 2^13 four-byte entries, 32 KiB, stay
// close to the first-level cache and cover nearly every code of a text.
constexpr int MAX_TABLE_BITS = 13;

using DecodeEntry = std::uint32_t;

struct DecodeTable {
  int bits = 0;  // k; 0 means no table (the walk does everything)
  bool text = false;
  std::array<DecodeEntry, std::size_t{1} << MAX_TABLE_BITS> entries{};
};

inline unsigned entry_bits(DecodeEntry e) { return e & 0xFF; }
inline unsigned entry_first_bits(DecodeEntry e) { return (e >> 8) & 0xF; }
inline unsigned entry_literals(DecodeEntry e) { return (e >> 12) & 3; }
inline bool entry_is_node(DecodeEntry e) { return (e >> 14) & 1; }
inline bool entry_is_text_line_feed(DecodeEntry e) { return (e >> 15) & 1; }
inline unsigned entry_value(DecodeEntry e) { return e >> 16; }

// The k for an input of which `bytes_in_hand` bytes are buffered: none
// under 64 bytes, where building would cost more than it saves, then growing
// with the data (log2 of it less 3) so the build never dominates.
int table_bits_for(std::size_t bytes_in_hand);

// Builds `table` with `bits` (0 to MAX_TABLE_BITS) for `tree`, its LF
// entries giving CR LF when `text`; with 0 bits it is only marked empty.
// Costs about 2^bits steps, whatever the tree's shape.
void build_decode_table(DecodeTable& table, const DecodeTree& tree, int bits, bool text);
