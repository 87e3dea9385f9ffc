// The byte scans of the pre-coder in portable C++: a 64-bit word (8 bytes)
// at a time where loads are little-endian, else nothing here runs and the
// byte loops of byte_scan.h do it all. byte_scan_x86.h is the 16-byte twin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/squeezed_format.h"

// The word loops take the lowest set bit for the earliest byte, which holds
// only for little-endian loads; elsewhere the byte loops alone run.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool SCAN_BY_WORD = true;
#else
constexpr bool SCAN_BY_WORD = false;
#endif

inline std::uint64_t load_word(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The high bit of every byte of w that is 0, exact for the lowest such byte
// (a borrow can mark bytes above it, never below).
inline std::uint64_t zero_bytes(std::uint64_t w) {
  constexpr std::uint64_t ONES = 0x0101010101010101u;
  return (w - ONES) & ~w & (ONES << 7);
}

// Steps i through the data Step bytes at a time while the Reach bytes a step
// reads lie below size. At the first step whose hits(data + i) is not 0, i
// moves to the earliest byte hit (each byte owns BitsPerByte bits of the
// answer, the lowest first) and the answer is true.
template <std::size_t Step, std::size_t Reach, unsigned BitsPerByte, class Hits>
inline bool scan_steps(const std::uint8_t* data, std::size_t& i, std::size_t size, Hits hits) {
  for (; i + Reach <= size; i += Step) {
    const std::uint64_t hit = hits(data + i);  // an unsigned answer, so widening it costs nothing
    if (hit) {
      i += static_cast<std::size_t>(__builtin_ctzll(hit)) / BitsPerByte;
      return true;
    }
  }
  return false;
}

// Eight bytes a step: true with i at the first byte that is not `byte`.
inline bool word_run_end(const std::uint8_t* data, std::size_t& i, std::size_t size, std::uint8_t byte) {
  const std::uint64_t b8 = 0x0101010101010101u * byte;
  return scan_steps<8, 8, 8>(data, i, size, [b8](const std::uint8_t* p) { return load_word(p) ^ b8; });
}

// Eight bytes a step: true with i at the first REPEAT_MARK or start of three
// equal bytes.
inline bool word_run_or_mark(const std::uint8_t* data, std::size_t& i, std::size_t size) {
  constexpr std::uint64_t MARKS = 0x0101010101010101u * REPEAT_MARK;
  return scan_steps<8, 10, 8>(data, i, size, [](const std::uint8_t* p) {
    const std::uint64_t x = load_word(p), y = load_word(p + 1), z = load_word(p + 2);
    return zero_bytes((x ^ y) | (y ^ z)) | zero_bytes(x ^ MARKS);
  });
}

// The high bit of every byte of w that is 0, exact for every byte.
inline std::uint64_t exact_zero_bytes(std::uint64_t w) {
  constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Fu;
  return ~(((w & LOW7) + LOW7) | w) & ~LOW7;
}

// Bit k set where p[k] is REPEAT_MARK or begins three equal bytes, for k
// from 0 to 63, a word at a time: reads p[0] to p[65]. The multiply gathers
// the high bit of byte k of each word into bit 56 + k.
inline std::uint64_t word_hit_mask_64(const std::uint8_t* p) {
  constexpr std::uint64_t MARKS = 0x0101010101010101u * REPEAT_MARK;
  constexpr std::uint64_t GATHER = 0x0102040810204080u;
  std::uint64_t mask = 0;
  for (int k = 0; k < 8; ++k) {
    const std::uint64_t x = load_word(p + 8 * k), y = load_word(p + 8 * k + 1), z = load_word(p + 8 * k + 2);
    const std::uint64_t hits = exact_zero_bytes((x ^ y) | (y ^ z)) | exact_zero_bytes(x ^ MARKS);
    mask |= ((hits >> 7) * GATHER >> 56) << (8 * k);
  }
  return mask;
}
