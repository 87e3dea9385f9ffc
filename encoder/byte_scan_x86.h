// The byte scans of the pre-coder with SSE2, 16 bytes a step: the x86 twin
// of byte_scan_portable.h, whose scan_steps it shares. Built only where the
// compiler targets SSE2 (every x86-64); elsewhere HAVE_SCAN_16 is false.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoder/byte_scan_portable.h"
#include "format/squeezed_format.h"

#if defined(__SSE2__)
#include <emmintrin.h>

constexpr bool HAVE_SCAN_16 = true;

inline __m128i load_16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline std::uint32_t byte_mask(__m128i x) { return static_cast<std::uint32_t>(_mm_movemask_epi8(x)); }

// Sixteen bytes a step: true with i at the first byte that is not `byte`.
inline bool scan16_run_end(const std::uint8_t* data, std::size_t& i, std::size_t size, std::uint8_t byte) {
  const __m128i b = _mm_set1_epi8(static_cast<char>(byte));
  return scan_steps<16, 16, 1>(
      data, i, size, [b](const std::uint8_t* p) { return byte_mask(_mm_cmpeq_epi8(load_16(p), b)) ^ 0xFFFF; });
}

// Bit k set where p[k] is REPEAT_MARK or begins three equal bytes, for k
// from 0 to 15. Reads p[0] to p[17].
inline std::uint32_t hit_mask_16(const std::uint8_t* p, __m128i mark) {
  const __m128i x = load_16(p), y = load_16(p + 1), z = load_16(p + 2);
  const __m128i triple = _mm_and_si128(_mm_cmpeq_epi8(x, y), _mm_cmpeq_epi8(y, z));
  return byte_mask(_mm_or_si128(triple, _mm_cmpeq_epi8(x, mark)));
}

// Sixteen bytes a step: true with i at the first REPEAT_MARK or start of
// three equal bytes.
inline bool scan16_run_or_mark(const std::uint8_t* data, std::size_t& i, std::size_t size) {
  const __m128i mark = _mm_set1_epi8(static_cast<char>(REPEAT_MARK));
  return scan_steps<16, 18, 1>(data, i, size, [mark](const std::uint8_t* p) { return hit_mask_16(p, mark); });
}

// The same for 64 bytes at once, k from 0 to 63: reads p[0] to p[65].
inline std::uint64_t scan16_hit_mask_64(const std::uint8_t* p) {
  const __m128i mark = _mm_set1_epi8(static_cast<char>(REPEAT_MARK));
  const std::uint64_t low = hit_mask_16(p, mark) | hit_mask_16(p + 16, mark) << 16;
  const std::uint64_t high = hit_mask_16(p + 32, mark) | hit_mask_16(p + 48, mark) << 16;
  return low | high << 32;
}
#else
constexpr bool HAVE_SCAN_16 = false;

inline std::uint64_t scan16_hit_mask_64(const std::uint8_t*) { return 0; }

inline bool scan16_run_end(const std::uint8_t*, std::size_t&, std::size_t, std::uint8_t) { return false; }
inline bool scan16_run_or_mark(const std::uint8_t*, std::size_t&, std::size_t) { return false; }
#endif
