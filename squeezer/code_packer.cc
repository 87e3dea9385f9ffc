#include "squeezer/code_packer.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "format/squeezed_format.h"
#include "squeezer/huffman_code.h"
#include "squeezer/pack_loops.h"
#include "squeezer/run_coder.h"

namespace {

// A store writes a whole word from the first byte it has not completed.
constexpr std::size_t STORE_SLACK = 8;
// Codes packed between two checks for room; each fills at most 2 bytes.
constexpr std::size_t PACK_SLICE = 4096;

long long g_pairs_from = PAIR_INPUT_SIZE;

// Program-wide, so nothing is allocated per file; the pair tables are
// touched only by the files that use them.
PackTables g_tables;

// Packs straight into the output stream's buffer, flushing it whenever a
// slice of codes might not fit.
struct CodePacker {
  std::uint64_t held;  // bits not yet in a whole byte: fewer than 8 between codes
  unsigned held_bits;
  std::uint32_t seen;  // every entry used, or-ed
  OutStream* out;
  bool failed;
  bool pairs;  // the pair tables hold this file's codes

  void make_room(std::size_t bytes) {
    if (out->used + bytes + STORE_SLACK > OUT_BUFFER_SIZE && !out_flush(*out)) failed = true;
  }

  // The buffer holds bytes only, which may alias anything, so the hot state
  // is worked in locals and stored back.
  void add(const std::uint8_t* p, std::size_t n) {
    while (n > 0 && !failed) {
      const std::size_t slice = n < PACK_SLICE ? n : PACK_SLICE;
      make_room(2 * slice);
      const PackState s{out->buffer + out->used, held, held_bits, 0};
      finish_slice(pairs ? pack_pairs(g_tables, s, p, slice) : pack_triples(g_tables, s, p, slice));
      p += slice;
      n -= slice;
    }
  }

  void put(std::uint32_t e) {
    make_room(2);
    PackState s{out->buffer + out->used, held, held_bits, 0};
    put_entry(s, e);
    finish_slice(s);
  }

  void finish_slice(const PackState& s) {
    out->used = static_cast<std::size_t>(s.out - out->buffer);
    held = s.acc;
    held_bits = static_cast<unsigned>(s.bits);
    seen |= s.any;
  }
};

CodePacker g_packer;

// The pairs of one second byte lie together and are made in one straight
// loop over the first byte; a pair with an uncoded byte gets NO_PAIR or more
// as its length, and its bits are never used.
void make_pair_tables() {
  std::array<std::uint32_t, 256> bits;
  std::array<std::uint8_t, 256> lengths, shifts;
  for (std::size_t b = 0; b < 256; ++b) {
    const std::uint32_t e = g_tables.codes[b];
    bits[b] = e & BITS_MASK;
    shifts[b] = static_cast<std::uint8_t>(length_of(e));  // 0 when uncoded
    lengths[b] = static_cast<std::uint8_t>(e & UNCODED ? NO_PAIR : length_of(e));
  }
  for (std::size_t second = 0; second < 256; ++second) {
    std::uint8_t* const length = &g_tables.pair_length[second << 8];
    if (lengths[second] == NO_PAIR) {
      std::fill_n(length, 256, NO_PAIR);
      continue;
    }
    std::uint32_t* const joined = &g_tables.pair_bits[second << 8];
    const std::uint32_t high = bits[second];
    const unsigned high_length = lengths[second];
    for (std::size_t first = 0; first < 256; ++first) {
      joined[first] = bits[first] | high << shifts[first];
      length[first] = static_cast<std::uint8_t>(lengths[first] + high_length);
    }
  }
}

void start_packer(OutStream& out, long long input_size) {
  for (std::size_t s = 0; s < SYMBOL_COUNT; ++s) {
    const auto length = static_cast<std::uint32_t>(code_length[s]);
    // code_bits of a symbol without a code may be left from an earlier file.
    g_tables.codes[s] = length ? code_bits[s] | length << LENGTH_SHIFT : UNCODED;
  }
  g_packer.held = 0;
  g_packer.held_bits = 0;
  g_packer.seen = 0;
  g_packer.out = &out;
  g_packer.failed = false;
  g_packer.pairs = input_size >= g_pairs_from;
  if (g_packer.pairs) make_pair_tables();
}

// The code of EOF_SYMBOL, then the last bits padded to a byte. EOF_SYMBOL
// has no code only after an empty input, whose code stream is empty.
void finish_packer() {
  const std::uint32_t eof = g_tables.codes[EOF_SYMBOL];
  if (eof != UNCODED) g_packer.put(eof);
  if (g_packer.held_bits > 0) {
    g_packer.make_room(1);
    OutStream& out = *g_packer.out;
    out.buffer[out.used++] = static_cast<std::uint8_t>(g_packer.held);
  }
}

}  // namespace

void pack_pairs_from(long long input_size) { g_pairs_from = input_size; }

PackReport write_code_stream(InFile& in, OutStream& out) {
  start_packer(out, in_size(in));
  PassInput pass{{0, 0}, input_checksum, false};
  auto pack = [](const std::uint8_t* p, std::size_t n) { g_packer.add(p, n); };
  while (!pass.ended && !g_packer.failed) pre_code_next_block(in, pass, pack);
  input_checksum = pass.sum;
  if (!g_packer.failed) finish_packer();
  return {g_packer.failed, (g_packer.seen & UNCODED) != 0};
}
