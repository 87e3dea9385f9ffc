// Fuzz target: the table-driven decoder against the bit-by-bit walk, on any
// decode tree the header reader accepts and any code stream, lenient and
// strict, decoded in blocks of changing sizes. Restored bytes, status and
// where the input stands afterwards must all be the walk's.
//
// The same case, where its tree has no cycle, is then decoded on several
// threads with chunks of a few bytes (sizes drawn from the block seed) and
// held to decode_block on one.
//
// Input: a flags byte (bit 0 strict; bits 1-2 the byte carried over from an
// earlier file: 0, none, 'q' or the next byte; bit 4 the text form), a
// node-count byte (bit 3 of the flags adds 256), four bytes of block seed, then two 16-bit words per
// node, each folded into a valid reference (strict: forward only), then the
// code stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/dos/dos_open.h"
#include "platform/streams/in_file.h"
#include "tests/support/decoder_differential.h"
#include "tests/support/parallel_differential.h"

namespace {

// A raw word as a reference of node `i` of `nodes`: a node index or a leaf of
// a symbol 0 to EOF_SYMBOL; strict trees refer only to later nodes.
std::int16_t fold_reference(unsigned raw, int i, int nodes, bool strict) {
  unsigned choices = static_cast<unsigned>(nodes) + SYMBOL_COUNT;
  unsigned v = raw % choices;
  if (v >= static_cast<unsigned>(nodes)) return leaf_reference(static_cast<int>(v) - nodes);
  if (!strict) return static_cast<std::int16_t>(v);
  int later = nodes - i - 1;
  if (later <= 0) return leaf_reference(static_cast<int>(v % SYMBOL_COUNT));
  return static_cast<std::int16_t>(i + 1 + static_cast<int>(v) % later);
}

}  // namespace

// Each run starts and ends threads, whose freed buffers AddressSanitizer
// would hold back by the hundred megabytes; a smaller quarantine keeps the
// run under the fuzzers' memory limit.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  discard_standard_streams();
  walk_reference::DifferentialCase c;
  const unsigned flags = data[0];
  const bool strict = flags & 1;
  c.mode = strict ? ReadMode::Strict : ReadMode::Lenient;
  c.form = (flags & 16) ? RestoredForm::Text : RestoredForm::Raw;
  const int carried[] = {0, END_OF_INPUT, 'q', data[1]};
  c.last_byte = carried[(flags >> 1) & 3];
  c.node_count = data[1] + ((flags & 8) ? 256 : 0);
  if (c.node_count > MAX_TREE_NODES) c.node_count = MAX_TREE_NODES;
  c.block_seed = static_cast<std::uint32_t>(data[2] | data[3] << 8 | data[4] << 16 | data[5] << 24);
  std::size_t at = 6;
  for (int i = 0; i < c.node_count; ++i) {
    for (int side = 0; side < 2; ++side) {
      unsigned raw = at + 1 < size ? static_cast<unsigned>(data[at] | data[at + 1] << 8) : 0;
      at += 2;
      c.tree[static_cast<std::size_t>(i)][side] = fold_reference(raw, i, c.node_count, strict);
    }
  }
  if (at < size) c.stream.assign(reinterpret_cast<const char*>(data + at), size - at);

  const std::string bytes = walk_reference::squeezed_bytes(c);
  std::string path = write_scratch_file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  static InFile in;
  bool opened = in_open(in, path.c_str(), NameRules::Lister);
  remove_scratch_file(path);
  if (!opened) fail_loudly("the case did not open");
  std::string verdict = walk_reference::compare_with_walk(c, in);
  in_close(in);
  if (!verdict.empty()) fail_loudly(verdict.c_str());

  if (c.node_count > 0) {
    ParallelSettings settings;
    settings.chunk_bytes = 2 + c.block_seed % 300;
    settings.window_bytes = 1 + (c.block_seed >> 9) % 64;
    settings.output_bytes = (c.block_seed >> 15) % 5000;
    settings.grid_bytes = 1 + (c.block_seed >> 20) % 128;
    settings.least_input = 0;
    const parallel_reference::DecodeSetup setup{c.mode, c.form, c.last_byte};
    verdict = parallel_reference::compare(bytes, setup, 2 + (c.block_seed >> 28) % 6, settings);
    // Trees that refer back to earlier nodes stay on one thread.
    if (!verdict.empty() && verdict != "the threads did not take the file") fail_loudly(verdict.c_str());
  }
  return 0;
}
