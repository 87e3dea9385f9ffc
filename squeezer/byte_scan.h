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

#if defined(__SSE2__)
inline __m128i load_16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline std::uint32_t byte_mask(__m128i x) { return static_cast<std::uint32_t>(_mm_movemask_epi8(x)); }
#endif

// The first i >= from (below size) where data[i] != byte, or size.
inline std::size_t run_end(const std::uint8_t* data, std::size_t from, std::size_t size, std::uint8_t byte) {
  std::size_t i = from;
  if (SCAN_BY_WORD) {
#if defined(__SSE2__)
    const __m128i b = _mm_set1_epi8(static_cast<char>(byte));
    if (scan_steps<16, 16, 1>(data, i, size, [b](const std::uint8_t* p) {
          return byte_mask(_mm_cmpeq_epi8(load_16(p), b)) ^ 0xFFFF;
        }))
      return i;
#endif
    const std::uint64_t b8 = 0x0101010101010101u * byte;
    if (scan_steps<8, 8, 8>(data, i, size, [b8](const std::uint8_t* p) { return load_word(p) ^ b8; })) return i;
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
    if (scan_steps<16, 18, 1>(data, i, size, [mark](const std::uint8_t* p) {
          const __m128i x = load_16(p), y = load_16(p + 1), z = load_16(p + 2);
          const __m128i triple = _mm_and_si128(_mm_cmpeq_epi8(x, y), _mm_cmpeq_epi8(y, z));
          return byte_mask(_mm_or_si128(triple, _mm_cmpeq_epi8(x, mark)));
        }))
      return i;
#endif
    constexpr std::uint64_t MARKS = 0x0101010101010101u * REPEAT_MARK;
    if (scan_steps<8, 10, 8>(data, i, size, [](const std::uint8_t* p) {
          const std::uint64_t x = load_word(p), y = load_word(p + 1), z = load_word(p + 2);
          return zero_bytes((x ^ y) | (y ^ z)) | zero_bytes(x ^ MARKS);
        }))
      return i;
  }
  for (; i < size; ++i) {
    if (data[i] == REPEAT_MARK) return i;
    if (i + 2 < size && data[i] == data[i + 1] && data[i] == data[i + 2]) return i;
  }
  return size;
}
