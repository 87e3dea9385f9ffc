// Finding runs and repeat marks in a buffer many bytes at a time: 16 with
// SSE2, 8 in a 64-bit word otherwise, one at a time at a block's end. The
// answers are those of the byte-by-byte loops in the comments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/squeezed_format.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first i >= from (below size) where data[i] != byte, or size.
inline std::size_t run_end(const std::uint8_t* data, std::size_t from, std::size_t size, std::uint8_t byte) {
  std::size_t i = from;
  if (SCAN_BY_WORD) {
#if defined(__SSE2__)
    const __m128i b = _mm_set1_epi8(static_cast<char>(byte));
    for (; i + 16 <= size; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, b)));
      if (same != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~same));
    }
#endif
    const std::uint64_t b8 = 0x0101010101010101u * byte;
    for (; i + 8 <= size; i += 8) {
      const std::uint64_t differ = load_word(data + i) ^ b8;
      if (differ) return i + static_cast<std::size_t>(__builtin_ctzll(differ) / 8);
    }
  }
  while (i < size && data[i] == byte) ++i;
  return i;
}

// The first i >= from where data[i] is REPEAT_MARK or begins three equal
// bytes (i + 2 < size), or size when there is none: the bytes between stand
// for themselves in the pre-coded stream, pairs included.
inline std::size_t next_run_or_mark(const std::uint8_t* data, std::size_t from, std::size_t size) {
  std::size_t i = from;
  if (SCAN_BY_WORD) {
#if defined(__SSE2__)
    const __m128i mark = _mm_set1_epi8(static_cast<char>(REPEAT_MARK));
    for (; i + 18 <= size; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
      const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 2));
      const __m128i triple = _mm_and_si128(_mm_cmpeq_epi8(x, y), _mm_cmpeq_epi8(y, z));
      const __m128i hit = _mm_or_si128(triple, _mm_cmpeq_epi8(x, mark));
      const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (bits) return i + static_cast<std::size_t>(__builtin_ctz(bits));
    }
#endif
    constexpr std::uint64_t MARKS = 0x0101010101010101u * REPEAT_MARK;
    for (; i + 10 <= size; i += 8) {
      const std::uint64_t x = load_word(data + i), y = load_word(data + i + 1), z = load_word(data + i + 2);
      const std::uint64_t hit = zero_bytes((x ^ y) | (y ^ z)) | zero_bytes(x ^ MARKS);
      if (hit) return i + static_cast<std::size_t>(__builtin_ctzll(hit) / 8);
    }
  }
  for (; i < size; ++i) {
    if (data[i] == REPEAT_MARK) return i;
    if (i + 2 < size && data[i] == data[i + 1] && data[i] == data[i + 2]) return i;
  }
  return size;
}
