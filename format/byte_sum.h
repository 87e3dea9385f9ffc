// The checksum of a squeezed file: the 16-bit wrapping sum of the input's
// bytes, each taken as 0 to 255. The squeezer sums what it reads and the
// restorer what it restores, with this one function.
//
// Fast path (16 bytes a step with SSE2): held to the byte-at-a-time sum of
// tests/model/byte_coder.h (read_summed_byte) by squeeze_model_fuzz and
// tests/unit/engine_run_coder_test.cc.
#pragma once

#include <cstddef>
#include <cstdint>

// The 16-bit wrapping sum of `size` bytes.
std::uint16_t sum_bytes(const std::uint8_t* data, std::size_t size);

// `sum` with the bytes added, wrapping modulo 65536.
inline std::uint16_t add_to_sum(std::uint16_t sum, const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint16_t>(sum + sum_bytes(data, size));
}
