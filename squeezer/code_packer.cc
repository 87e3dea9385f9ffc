#include "squeezer/code_packer.h"

#include <array>
#include <cstdint>

#include "format/squeezed_format.h"
#include "squeezer/huffman_code.h"
#include "squeezer/run_coder.h"

namespace {

// A code table entry: the code's bits in bits 0 to 15, its length in the
// top byte. A symbol without a code has no bits, length 0 and the mark of
// UNCODED between them.
constexpr int LENGTH_SHIFT = 24;
constexpr std::uint32_t BITS_MASK = 0xFFFF;
constexpr std::uint32_t UNCODED = 1u << 16;

// A store writes a whole word from the first byte it has not completed.
constexpr std::size_t STORE_SLACK = 8;
// Codes packed between two checks for room; each fills at most 2 bytes.
constexpr std::size_t PACK_SLICE = 4096;

// Little-endian, so the byte at p holds the accumulator's lowest bits; the
// compiler makes one store of it.
inline void store_word(std::uint8_t* p, std::uint64_t w) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(w >> (8 * i));
}

inline std::uint32_t length_of(std::uint32_t entry) { return entry >> LENGTH_SHIFT; }

// Packs straight into the output stream's buffer, flushing it whenever a
// slice of codes might not fit.
struct CodePacker {
  std::array<std::uint32_t, SYMBOL_COUNT> codes;
  std::uint64_t held;    // bits not yet in a whole byte: fewer than 8 between codes
  unsigned held_bits;
  std::uint32_t seen;    // every entry used, or-ed
  OutStream* out;
  bool failed;

  void make_room(std::size_t bytes) {
    if (out->used + bytes + STORE_SLACK > OUT_BUFFER_SIZE && !out_flush(*out)) failed = true;
  }

  // The buffer holds bytes only, which may alias anything, so the hot state
  // is worked in locals and stored back.
  void add(const std::uint8_t* p, std::size_t n) {
    while (n > 0 && !failed) {
      const std::size_t slice = n < PACK_SLICE ? n : PACK_SLICE;
      make_room(2 * slice);
      std::uint8_t* const base = out->buffer;
      std::size_t at = out->used;
      std::uint64_t acc = held;
      unsigned bits = held_bits;
      std::uint32_t any = 0;
      std::size_t k = 0;
      // Three codes of at most 16 bits fit above the 7 bits held. They are
      // joined first, apart from the accumulator, so that only one shift a
      // group waits on the bits held.
      for (; k + 3 <= slice; k += 3) {
        const std::uint32_t e0 = codes[p[k]], e1 = codes[p[k + 1]], e2 = codes[p[k + 2]];
        any |= e0 | e1 | e2;
        const unsigned l0 = length_of(e0), l01 = l0 + length_of(e1);
        const std::uint64_t group = (e0 & BITS_MASK) | static_cast<std::uint64_t>(e1 & BITS_MASK) << l0 |
                                    static_cast<std::uint64_t>(e2 & BITS_MASK) << l01;
        acc |= group << bits;
        bits += l01 + length_of(e2);
        store_word(base + at, acc);
        at += bits >> 3;
        acc >>= bits & ~7u;
        bits &= 7;
      }
      for (; k < slice; ++k) {
        const std::uint32_t e = codes[p[k]];
        any |= e;
        acc |= static_cast<std::uint64_t>(e & BITS_MASK) << bits;
        bits += length_of(e);
        store_word(base + at, acc);
        at += bits >> 3;
        acc >>= bits & ~7u;
        bits &= 7;
      }
      out->used = at;
      held = acc;
      held_bits = bits;
      seen |= any;
      p += slice;
      n -= slice;
    }
  }

  void put(std::uint32_t e) {
    make_room(2);
    seen |= e;
    held |= static_cast<std::uint64_t>(e & BITS_MASK) << held_bits;
    held_bits += length_of(e);
    store_word(out->buffer + out->used, held);
    out->used += held_bits >> 3;
    held >>= held_bits & ~7u;
    held_bits &= 7;
  }
};

CodePacker g_packer;

void start_packer(OutStream& out) {
  for (std::size_t s = 0; s < SYMBOL_COUNT; ++s) {
    const auto length = static_cast<std::uint32_t>(code_length[s]);
    // code_bits of a symbol without a code may be left from an earlier file.
    g_packer.codes[s] = length ? code_bits[s] | length << LENGTH_SHIFT : UNCODED;
  }
  g_packer.held = 0;
  g_packer.held_bits = 0;
  g_packer.seen = 0;
  g_packer.out = &out;
  g_packer.failed = false;
}

// The code of EOF_SYMBOL, then the last bits padded to a byte. EOF_SYMBOL
// has no code only after an empty input, whose code stream is empty.
void finish_packer() {
  const std::uint32_t eof = g_packer.codes[EOF_SYMBOL];
  if (eof != UNCODED) g_packer.put(eof);
  if (g_packer.held_bits > 0) {
    g_packer.make_room(1);
    OutStream& out = *g_packer.out;
    out.buffer[out.used++] = static_cast<std::uint8_t>(g_packer.held);
  }
}

}  // namespace

PackReport write_code_stream(InFile& in, OutStream& out) {
  start_packer(out);
  PassInput pass{{0, 0}, input_checksum, false};
  auto pack = [](const std::uint8_t* p, std::size_t n) { g_packer.add(p, n); };
  while (!pass.ended && !g_packer.failed) pre_code_next_block(in, pass, pack);
  input_checksum = pass.sum;
  if (!g_packer.failed) finish_packer();
  return {g_packer.failed, (g_packer.seen & UNCODED) != 0};
}
