// Finding runs and repeat marks in a buffer many bytes at a time: 16 with
// SSE2 (byte_scan_x86.h), 8 in a 64-bit word otherwise
// (byte_scan_portable.h), one at a time at a block's end; and the mask of
// the runs and marks of a window of 64 bytes, which the pre-coder walks bit
// by bit. The answers are those of the byte loops below.
//
// Fast path: held to the one-byte-a-time pre-coder of tests/model/byte_coder.h
// (next_run_symbol) by the squeeze_model_fuzz target and the run coder tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoder/byte_scan_portable.h"
#include "encoder/byte_scan_x86.h"
#include "format/squeezed_format.h"

// The first i >= from (below size) where data[i] != byte, or size.
inline std::size_t run_end(const std::uint8_t* data, std::size_t from, std::size_t size, std::uint8_t byte) {
  std::size_t i = from;
  if (SCAN_BY_WORD) {
    if (HAVE_SCAN_16 && scan16_run_end(data, i, size, byte)) return i;
    if (word_run_end(data, i, size, byte)) return i;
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
    if (HAVE_SCAN_16 && scan16_run_or_mark(data, i, size)) return i;
    if (word_run_or_mark(data, i, size)) return i;
  }
  for (; i < size; ++i) {
    if (data[i] == REPEAT_MARK) return i;
    if (i + 2 < size && data[i] == data[i + 1] && data[i] == data[i + 2]) return i;
  }
  return size;
}

// The bytes a hit mask reads: a window of 64 and the two after it.
constexpr std::size_t HIT_MASK_REACH = 66;

// Bit k set where data[k] is REPEAT_MARK or begins three equal bytes, for k
// from 0 to 63; reads HIT_MASK_REACH bytes.
inline std::uint64_t hit_mask_64(const std::uint8_t* data) {
  if (HAVE_SCAN_16) return scan16_hit_mask_64(data);
  if (SCAN_BY_WORD) return word_hit_mask_64(data);
  std::uint64_t mask = 0;
  for (std::size_t k = 0; k < 64; ++k) {
    const bool hit = data[k] == REPEAT_MARK || (data[k] == data[k + 1] && data[k] == data[k + 2]);
    mask |= std::uint64_t{hit} << k;
  }
  return mask;
}
