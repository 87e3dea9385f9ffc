// The decode tables of one squeezed file: for each k-bit prefix of the code
// stream ahead, what the bit-by-bit walk from the root does with those bits.
//
// Three tables share the prefix. A step (16 bits) is exactly one move of the
// walk, for decoding a symbol at a time:
//   bits 0-3    bits the step uses (a leaf's code, or k)
//   bit 4       1 when the walk reaches no leaf within k bits
//   bits 5-13   the symbol (0 to EOF_SYMBOL), or the node reached
// An entry (32 bits) is what the table loop takes in one lookup, and its
// length (8 bits) the part each lookup waits for: the entry's bits in bits
// 0-5, and bit 7 set when the entry gives no byte. The loop finds the next
// prefix from the lengths alone; they are a quarter of the entries' size,
// so they stay in the first-level cache even for the largest table.
// An entry:
//   bits 0-5    bits the entry uses
//   bits 6-29   the restored bytes it gives, first lowest
//   bits 30-31  how many, 1 to 3: literals, escaped 0x90s, and in text form
//               an LF as CR LF; 0 for any other entry
// The count on top is one shift away and makes "gives no byte" one compare;
// the bytes one shift away are stored as a word whose top byte is spare.
// An entry that gives no byte is a repeat (bit 6 set, bits 8-15 its count
// 1 to 255), a repeat mark whose count's code ends past the k bits (bit 7
// set, bits 0-5 the mark's code length), or anything else the table loop
// leaves to the step table: the end symbol, a code longer than the table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "decoder/squeezed_header.h"

// The largest prefix a table answers: 2^14 one-byte lengths, 16 KiB, stay
// in the first-level cache, and 14 bits hold two codes of 7 bits, the most
// common length in larger texts.
constexpr int MAX_TABLE_BITS = 14;
constexpr std::size_t MAX_TABLE_SIZE = std::size_t{1} << MAX_TABLE_BITS;

using DecodeStep = std::uint16_t;
using DecodeEntry = std::uint32_t;
using DecodeLength = std::uint8_t;

struct DecodeTable {
  int bits = 0;  // k; 0 means no table (the walk does everything)
  bool text = false;
  // On a cache line's start: the loop reads every line of them about equally.
  alignas(64) std::array<DecodeLength, MAX_TABLE_SIZE> lengths{};
  alignas(64) std::array<DecodeEntry, MAX_TABLE_SIZE> entries{};
  std::array<DecodeStep, MAX_TABLE_SIZE> steps{};
};

inline unsigned step_bits(DecodeStep s) { return s & 0xF; }
inline bool step_is_node(DecodeStep s) { return (s >> 4) & 1; }
inline int step_value(DecodeStep s) { return s >> 5; }

inline unsigned entry_bits(DecodeEntry e) { return e & 63; }
inline unsigned entry_bytes(DecodeEntry e) { return e >> 30; }
inline bool entry_gives_bytes(DecodeEntry e) { return e >= DecodeEntry{1} << 30; }
inline std::uint32_t entry_byte_word(DecodeEntry e) { return e >> 6; }
inline bool entry_is_repeat(DecodeEntry e) { return !entry_gives_bytes(e) && ((e >> 6) & 1); }
inline int entry_repeat_count(DecodeEntry e) { return static_cast<int>((e >> 8) & 0xFF); }
inline bool entry_is_mark(DecodeEntry e) { return !entry_gives_bytes(e) && ((e >> 7) & 1); }

constexpr DecodeLength LENGTH_GIVES_NO_BYTE = 0x80;

// The k for a code stream of which about `bytes` bytes are known to lie
// ahead: none under 64 bytes, where building would cost more than it saves,
// then growing with the data (log2 of it less TABLE_BYTES_PER_ENTRY_BITS)
// so the build, a few steps per entry, stays small beside the decoding.
constexpr int TABLE_BYTES_PER_ENTRY_BITS = 3;
int table_bits_for(std::size_t bytes);

// The fewest bytes of code stream for which table_bits_for answers `bits`
// (1 to MAX_TABLE_BITS): where a table grows as a stream turns out longer.
inline long long table_stream_bytes(int bits) { return 1ll << (bits + TABLE_BYTES_PER_ENTRY_BITS); }

// Builds `table` with `bits` (0 to MAX_TABLE_BITS) for `tree`, its LF
// entries giving CR LF when `text`; with 0 bits it is only marked empty.
// Costs a few steps for each of the 2^bits entries, whatever the tree's shape.
void build_decode_table(DecodeTable& table, const DecodeTree& tree, int bits, bool text);
