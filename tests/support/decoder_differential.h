// One comparison of the table-driven decoder with the walk of
// walk_reference.h: a decode tree and a code stream are put behind a header,
// read back through the header reader and decoded in blocks of changing
// sizes; restored bytes, status and the input's position after decoding
// must all be the walk's. Shared by the unit tests and the fuzz target.
#pragma once

#include <cstdint>
#include <string>

#include "decoder/code_stream.h"
#include "decoder/squeezed_header.h"
#include "tests/support/walk_reference.h"

// Whether the comparisons that follow decode with the table loop built for
// any x86-64, even where a faster one for the processor is there.
inline bool& plain_table_loop_wanted() {
  static bool plain = false;
  return plain;
}
inline void use_plain_table_loop(bool plain) { plain_table_loop_wanted() = plain; }

namespace walk_reference {

struct DifferentialCase {
  DecodeTree tree{};
  int node_count = 0;  // 0 to MAX_TREE_NODES; references must stay below it
  std::string stream;  // the code stream and whatever follows it
  ReadMode mode = ReadMode::Lenient;
  RestoredForm form = RestoredForm::Raw;
  int last_byte = 0;             // lenient: carried over from an earlier file
  std::uint32_t block_seed = 1;  // chooses the capacity of every decode_block call
};

// The squeezed file of a case: magic, checksum, stored name "X", node count,
// the nodes, then the stream.
inline std::string squeezed_bytes(const DifferentialCase& c) {
  std::string bytes;
  auto word = [&bytes](int v) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>((v >> 8) & 0xFF);
  };
  word(MAGIC_SQUEEZED);
  word(0);
  bytes += "X";
  bytes += '\0';
  word(c.node_count);
  for (int i = 0; i < c.node_count; ++i) {
    word(c.tree[static_cast<std::size_t>(i)][0]);
    word(c.tree[static_cast<std::size_t>(i)][1]);
  }
  return bytes + c.stream;
}

// Decodes `in`, opened on squeezed_bytes(c) at its first byte, with a fresh
// decoder; answers "" when everything matches the walk, or what differs.
inline std::string compare_with_walk(const DifferentialCase& c, InFile& in) {
  static SqueezedHeader header;
  static Decoder decoder;
  const std::size_t header_size = squeezed_bytes(c).size() - c.stream.size();
  if (read_squeezed_header(in, c.mode, header) != HeaderStatus::Squeezed) return "the header was refused";
  decoder.last_byte = c.last_byte;
  decoder.plain_table_loop = plain_table_loop_wanted();
  start_code_stream(decoder, header, c.mode, in, c.form);

  DecodeTree tree = header.tree;
  Outcome expected = walk_all(tree, c.stream, c.mode, c.mode == ReadMode::Strict ? END_OF_INPUT : c.last_byte);
  // Restoring reads no code stream for an empty tree: the trailer follows.
  if (c.mode == ReadMode::Strict && c.node_count == 0) expected = Outcome{};
  if (c.form == RestoredForm::Text) {
    std::string text;
    for (char b : expected.restored) text += b == '\n' ? std::string("\r\n") : std::string(1, b);
    expected.restored = text;
  }
  std::string restored;
  static unsigned char block[70000];
  std::uint32_t x = c.block_seed | 1;
  DecodeResult r{0, DecodeStatus::More};
  do {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Mostly small blocks, so block ends fall everywhere; sometimes large.
    std::size_t capacity = (x & 7) == 0 ? 2 + x % (sizeof block - 1) : 2 + x % 300;
    r = decode_block(decoder, in, block, capacity);
    if (r.count > capacity) return "more bytes than the block holds";
    // Text may leave one place free rather than split a CR LF.
    std::size_t full = c.form == RestoredForm::Text ? capacity - 1 : capacity;
    if (r.status == DecodeStatus::More && r.count < full) return "More with the block not full";
    restored.append(reinterpret_cast<const char*>(block), r.count);
    if (restored.size() > expected.restored.size()) break;
  } while (r.status == DecodeStatus::More);
  if (decode_block(decoder, in, block, 2).status != r.status) return "a later call forgot how decoding ended";

  if (restored != expected.restored) {
    std::size_t at = 0;
    while (at < restored.size() && at < expected.restored.size() && restored[at] == expected.restored[at]) ++at;
    return "restored bytes differ from byte " + std::to_string(at) + " (" + std::to_string(restored.size()) +
           " against " + std::to_string(expected.restored.size()) + ")";
  }
  if (r.status != expected.status) {
    return "status " + std::to_string(static_cast<int>(r.status)) + " against " +
           std::to_string(static_cast<int>(expected.status));
  }
  std::size_t position = static_cast<std::size_t>(in.buffer_offset) + in.pos;
  if (position != header_size + expected.bytes_read) {
    return "the input stands at " + std::to_string(position) + " against " +
           std::to_string(header_size + expected.bytes_read);
  }
  return "";
}

}  // namespace walk_reference
