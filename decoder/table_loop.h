// The decoder's hot loop: restored bytes straight from the decode table's
// entries, while whole entries can be taken from the input's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoder/decode_table.h"

// Eight buffered bytes as one word, first byte lowest, so bit i of the code
// stream ahead is bit i of the word.
inline std::uint64_t load_bits(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// Where the loop starts and where it stopped: the next unused bit of the
// input's buffer, the count of `out`, and the byte a repeat copies
// (END_OF_INPUT when there is nothing to copy).
struct TableLoopState {
  std::size_t bit;
  std::size_t n;
  int last;
};

// Bytes that must lie in the buffer after the loop's first byte: two loads
// of eight bytes.
constexpr std::size_t TABLE_LOOP_MARGIN = 16;
// Room in `out` that the loop needs to take one group of three lookups: each
// entry gives up to three bytes and is stored as one four-byte word.
constexpr std::size_t TABLE_LOOP_ROOM = 3 * 3 + 1;

// Runs the loop from `s` (at least TABLE_LOOP_MARGIN bytes ahead in
// `buffer`, at least TABLE_LOOP_ROOM places free in `out`) until an entry
// it leaves to the caller (a repeat mark alone, the end symbol, a code
// longer than the table, a repeat with nothing to copy or without room),
// too little room in `out`, or a load would start past byte `last_load` of
// the buffer.
// Bytes of `out` past the new count, within `capacity`, may be written.
// `plain` (a test seam) runs the loop built for any x86-64 even where a
// faster one for the processor is there, so tests cover both.
//
// Fast path: held to the bit-by-bit walk of tests/support/walk_reference.h
// by the decoder_fuzz target and tests/unit/decoder_differential_test.cc.
void run_table_loop(const DecodeTable& table, const unsigned char* buffer, std::size_t last_load, unsigned char* out,
                    std::size_t capacity, TableLoopState& s, bool plain = false);
