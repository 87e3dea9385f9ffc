#include "format/squeezed_format.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

std::uint16_t sum_bytes(const std::uint8_t* data, std::size_t size) {
  // Only the sum modulo 65536 is kept, so a 64-bit total never needs care.
  std::uint64_t total = 0;
  std::size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  // Each psadbw adds 16 bytes into two 64-bit lanes.
  const __m128i zero = _mm_setzero_si128();
  __m128i lanes = zero;
  for (; i + 16 <= size; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    lanes = _mm_add_epi64(lanes, _mm_sad_epu8(x, zero));
  }
  total = static_cast<std::uint64_t>(_mm_cvtsi128_si64(lanes)) +
          static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
#endif
  for (; i < size; ++i) total += data[i];
  return static_cast<std::uint16_t>(total);
}
