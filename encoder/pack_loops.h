// The packer's inner loops: the codes of a stretch of pre-coded bytes added
// to a 64-bit accumulator, whose whole bytes go to the output buffer with
// one unconditional 8-byte store per group of codes.
//
// Between groups the accumulator holds fewer than 8 bits; a group adds at
// most 56 more, so the accumulator never overflows and is never shifted by
// its whole width. Three codes of at most 16 bits make a group; with the
// pair tables, three lookups of two codes each do, when their 56 bits fit.
//
// Fast path: both loops are held to the one-byte-a-time packer of
// tests/model/byte_coder.h (next_packed_byte) by squeeze_model_fuzz and
// tests/unit/engine_code_writer_test.cc (EveryPackingLoop...).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoder/byte_scan.h"
#include "format/squeezed_format.h"

// A code table entry: the code's bits in bits 0 to 15, its length in the
// top byte. A symbol without a code has no bits, length 0 and the mark of
// UNCODED between them.
constexpr int LENGTH_SHIFT = 24;
constexpr std::uint32_t BITS_MASK = 0xFFFF;
constexpr std::uint32_t UNCODED = 1u << 16;

// The bits one group may add above the 7 held.
constexpr unsigned GROUP_BITS = 64 - 8;
static_assert(7 + 3 * 16 <= GROUP_BITS, "three codes fit in a group");

// The pair tables give the codes of two pre-coded bytes at once, indexed by
// the first byte plus 256 times the second (one load where the host is
// little-endian): both codes joined, the first in the low bits, and their
// total length. A pair with a byte that has no code has a length of NO_PAIR
// or more, which no group can take.
constexpr std::size_t PAIR_COUNT = 1 << 16;
constexpr std::uint8_t NO_PAIR = 0x80;
static_assert(NO_PAIR > GROUP_BITS && 2 * 16 < NO_PAIR && NO_PAIR + 16 <= 0xFF,
              "NO_PAIR, with a first code's length added, is no pair's length, never fits and fits a byte");

struct PackTables {
  std::array<std::uint32_t, SYMBOL_COUNT> codes;
  std::array<std::uint32_t, PAIR_COUNT> pair_bits;
  std::array<std::uint8_t, PAIR_COUNT> pair_length;
};

// The code stream being packed, kept by value in the loops, since the
// output bytes could alias anything reached through a reference: the next byte's place in the output buffer,
// with room for a store of 8 bytes after each group; the bits not yet in a
// whole byte (fewer than 8); and every code table entry used, or-ed.
struct PackState {
  std::uint8_t* out;
  std::uint64_t acc;
  std::uint64_t bits;
  std::uint32_t any;
};

inline std::uint32_t length_of(std::uint32_t entry) { return entry >> LENGTH_SHIFT; }

// Little-endian, so the byte at p holds the accumulator's lowest bits; the
// compiler makes one store of it.
inline void store_word(std::uint8_t* p, std::uint64_t w) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(w >> (8 * i));
}

// Stores the accumulator and keeps only the bits of its last, unfinished byte.
inline void store_group(PackState& s) {
  store_word(s.out, s.acc);
  const std::uint64_t whole = s.bits & ~std::uint64_t{7};
  s.out += whole >> 3;
  s.acc >>= whole;
  s.bits -= whole;
}

inline void put_entry(PackState& s, std::uint32_t e) {
  s.any |= e;
  s.acc |= static_cast<std::uint64_t>(e & BITS_MASK) << s.bits;
  s.bits += length_of(e);
  store_group(s);
}

// The pair table index of the two bytes at p.
inline std::size_t load_pair(const std::uint8_t* p) {
  if (SCAN_BY_WORD) {
    std::uint16_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  return static_cast<std::size_t>(p[0] | p[1] << 8);
}

// Three codes per group. They are joined first, apart from the accumulator,
// so that only one shift a group waits on the bits held.
inline PackState pack_triples(const PackTables& t, PackState s, const std::uint8_t* p, std::size_t n) {
  std::size_t k = 0;
  for (; k + 3 <= n; k += 3) {
    const std::uint32_t e0 = t.codes[p[k]], e1 = t.codes[p[k + 1]], e2 = t.codes[p[k + 2]];
    s.any |= e0 | e1 | e2;
    const unsigned l0 = length_of(e0), l01 = l0 + length_of(e1);
    const std::uint64_t group = (e0 & BITS_MASK) | static_cast<std::uint64_t>(e1 & BITS_MASK) << l0 |
                                static_cast<std::uint64_t>(e2 & BITS_MASK) << l01;
    s.acc |= group << s.bits;
    s.bits += l01 + length_of(e2);
    store_group(s);
  }
  for (; k < n; ++k) put_entry(s, t.codes[p[k]]);
  return s;
}

// One pair, at most 32 bits, as a group; a pair with a byte that has no code
// as its two codes.
inline void put_pair(const PackTables& t, PackState& s, const std::uint8_t* p, std::size_t pair) {
  const std::uint64_t length = t.pair_length[pair];
  if (length >= NO_PAIR) {
    put_entry(s, t.codes[p[0]]);
    put_entry(s, t.codes[p[1]]);
    return;
  }
  s.acc |= static_cast<std::uint64_t>(t.pair_bits[pair]) << s.bits;
  s.bits += length;
  store_group(s);
}

// Six codes per group from three pair lookups; a group too long for the
// accumulator goes a pair at a time.
inline PackState pack_pairs(const PackTables& t, PackState s, const std::uint8_t* p, std::size_t n) {
  const std::uint8_t* const end = p + (n - n % 6);
  for (; p != end; p += 6) {
    const std::size_t a = load_pair(p), b = load_pair(p + 2), c = load_pair(p + 4);
    const std::uint64_t la = t.pair_length[a], lab = la + t.pair_length[b], length = lab + t.pair_length[c];
    if (length > GROUP_BITS) {
      put_pair(t, s, p, a);
      put_pair(t, s, p + 2, b);
      put_pair(t, s, p + 4, c);
      continue;
    }
    const std::uint64_t group = t.pair_bits[a] | static_cast<std::uint64_t>(t.pair_bits[b]) << la |
                                static_cast<std::uint64_t>(t.pair_bits[c]) << lab;
    s.acc |= group << s.bits;
    s.bits += length;
    store_group(s);
  }
  for (std::size_t k = 0; k < n % 6; ++k) put_entry(s, t.codes[p[k]]);
  return s;
}
