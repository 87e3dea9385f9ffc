#include "encoder/code_packer.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "format/squeezed_format.h"

namespace {

// A store writes a whole word from the first byte it has not completed.
constexpr std::size_t STORE_SLACK = 8;
// Codes packed between two checks for room; each fills at most 2 bytes.
constexpr std::size_t PACK_SLICE = 4096;

}  // namespace

void CodePacker::make_room(std::size_t bytes) {
  if (out->used + bytes + STORE_SLACK > OUT_BUFFER_SIZE && !out_flush(*out)) failed = true;
}

// The buffer holds bytes only, which may alias anything, so the hot state
// is worked in locals and stored back.
void CodePacker::add(const std::uint8_t* p, std::size_t n) {
  while (n > 0 && !failed) {
    const std::size_t slice = n < PACK_SLICE ? n : PACK_SLICE;
    make_room(2 * slice);
    const PackState s{out->buffer + out->used, held, held_bits, 0};
    finish_slice(pairs ? pack_pairs(tables, s, p, slice) : pack_triples(tables, s, p, slice));
    p += slice;
    n -= slice;
  }
}

void CodePacker::put(std::uint32_t e) {
  make_room(2);
  PackState s{out->buffer + out->used, held, held_bits, 0};
  put_entry(s, e);
  finish_slice(s);
}

void CodePacker::finish_slice(const PackState& s) {
  out->used = static_cast<std::size_t>(s.out - out->buffer);
  held = s.acc;
  held_bits = static_cast<unsigned>(s.bits);
  seen |= s.any;
}

namespace {

// The pairs of one second byte lie together and are made in one straight
// loop over the first byte; a pair with an uncoded byte gets NO_PAIR or more
// as its length, and its bits are never used.
void make_pair_tables(PackTables& tables) {
  std::array<std::uint32_t, 256> bits;
  std::array<std::uint8_t, 256> lengths, shifts;
  for (std::size_t b = 0; b < 256; ++b) {
    const std::uint32_t e = tables.codes[b];
    bits[b] = e & BITS_MASK;
    shifts[b] = static_cast<std::uint8_t>(length_of(e));  // 0 when uncoded
    lengths[b] = static_cast<std::uint8_t>(e & UNCODED ? NO_PAIR : length_of(e));
  }
  for (std::size_t second = 0; second < 256; ++second) {
    std::uint8_t* const length = &tables.pair_length[second << 8];
    if (lengths[second] == NO_PAIR) {
      std::fill_n(length, 256, NO_PAIR);
      continue;
    }
    std::uint32_t* const joined = &tables.pair_bits[second << 8];
    const std::uint32_t high = bits[second];
    const unsigned high_length = lengths[second];
    for (std::size_t first = 0; first < 256; ++first) {
      joined[first] = bits[first] | high << shifts[first];
      length[first] = static_cast<std::uint8_t>(lengths[first] + high_length);
    }
  }
}

}  // namespace

void make_pack_tables(PackTables& tables, const HuffmanCode& code, bool pairs) {
  for (std::size_t s = 0; s < SYMBOL_COUNT; ++s) {
    const auto length = static_cast<std::uint32_t>(code.code_length[s]);
    // code_bits of a symbol without a code may be left from an earlier file.
    tables.codes[s] = length ? code.code_bits[s] | length << LENGTH_SHIFT : UNCODED;
  }
  if (pairs) make_pair_tables(tables);
}

namespace {

void start_packer(CodePacker& packer, const HuffmanCode& code, OutStream& out, long long input_size) {
  packer.held = 0;
  packer.held_bits = 0;
  packer.seen = 0;
  packer.out = &out;
  packer.failed = false;
  packer.pairs = input_size >= packer.pairs_from;
  make_pack_tables(packer.tables, code, packer.pairs);
}

// The code of EOF_SYMBOL, then the last bits padded to a byte. EOF_SYMBOL
// has no code only after an empty input, whose code stream is empty.
void finish_packer(CodePacker& packer) {
  const std::uint32_t eof = packer.tables.codes[EOF_SYMBOL];
  if (eof != UNCODED) packer.put(eof);
  if (packer.held_bits > 0) {
    packer.make_room(1);
    OutStream& out = *packer.out;
    out.buffer[out.used++] = static_cast<std::uint8_t>(packer.held);
  }
}

}  // namespace

PackReport write_code_stream(CodePacker& packer, PreCoder& pre, const HuffmanCode& code, std::uint16_t& checksum,
                             InFile& in, OutStream& out) {
  start_packer(packer, code, out, in_size(in));
  PassInput pass{{0, 0}, checksum, false};
  auto pack = [&packer](const std::uint8_t* p, std::size_t n) { packer.add(p, n); };
  while (!pass.ended && !packer.failed) pre_code_next_block(in, pass, pre, pack);
  checksum = pass.sum;
  if (!packer.failed) finish_packer(packer);
  return {packer.failed, (packer.seen & UNCODED) != 0};
}
