// The squeezed file: its layout and constants, and its checksum.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/streams/in_file.h"

// The squeezed file: the one format that vorn writes and that type and unvorn read.
//
// Every word is 16 bits, little-endian (low byte first); nothing is padded.
//
//   offset      size   field
//   0           2      magic, MAGIC_SQUEEZED: the bytes 76 FF
//   2           2      checksum: 16-bit wrapping sum of every input byte (0..255)
//   4           n + 1  stored name: input name without drive or directory, NUL-ended
//   5 + n       2      node count N, signed, 0 to MAX_TREE_NODES
//   7 + n       4 N    decode tree: N records of two signed child references,
//                      left (bit 0) then right (bit 1); record 0 is the root
//   7 + n + 4N  ...    code stream: Huffman codes, packed least significant bit
//                      first, ended by the code of EOF_SYMBOL, high bits of the
//                      last byte 0
//   end - 8     8      stamp trailer: MAGIC_STAMP, DOS date word, DOS time word,
//                      check word (MAGIC_STAMP + date + time, modulo 65536)
//
// A child reference v >= 0 names record v (written trees refer only forward,
// 1 to N - 1); v < 0 is the leaf of symbol -(v + 1), so -257 (0xFEFF) is
// EOF_SYMBOL. N is 0 only for an empty input: the code of EOF_SYMBOL then has
// no bits and the code stream no bytes.
//
// The Huffman layer codes the pre-coded stream: a byte b other than
// REPEAT_MARK stands for itself; REPEAT_MARK, 0 for one byte 0x90;
// REPEAT_MARK, n (3..255) for n - 1 further copies of the byte before.

// END_OF_INPUT, which the format's readers and writers answer at the end.

constexpr std::uint16_t MAGIC_SQUEEZED = 0xFF76;
constexpr std::uint16_t MAGIC_STAMP = 0xFF77;
constexpr int REPEAT_MARK = 0x90;
constexpr int EOF_SYMBOL = 256;
// Symbols of the Huffman layer: the 256 byte values and EOF_SYMBOL.
constexpr int SYMBOL_COUNT = 257;
// The node-count limit of a decode tree.
constexpr int MAX_TREE_NODES = 256;
constexpr int MAX_CODE_BITS = 16;
// Room for a stored name: at most 127 bytes and the NUL.
constexpr int STORED_NAME_SIZE = 128;
constexpr int STAMP_TRAILER_SIZE = 8;

// The leaf reference of a symbol, as written in a node record.
constexpr std::int16_t leaf_reference(int symbol) { return static_cast<std::int16_t>(-(symbol + 1)); }

// The trailer's check word for a date and time word.
constexpr std::uint16_t stamp_check_word(std::uint16_t date, std::uint16_t time) {
  return static_cast<std::uint16_t>(MAGIC_STAMP + date + time);
}

// The checksum of a squeezed file: the 16-bit wrapping sum of the input's
// bytes, each taken as 0 to 255. The squeezer sums what it reads and the
// restorer what it restores, with this one function.
//
// Fast path (16 bytes a step with SSE2): held to the byte-at-a-time sum of
// tests/model/byte_coder.h (read_summed_byte) by squeeze_model_fuzz and
// tests/unit/engine_run_coder_test.cc.

// The 16-bit wrapping sum of `size` bytes.
std::uint16_t sum_bytes(const std::uint8_t* data, std::size_t size);

// `sum` with the bytes added, wrapping modulo 65536.
inline std::uint16_t add_to_sum(std::uint16_t sum, const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint16_t>(sum + sum_bytes(data, size));
}
