// Finding runs and repeat marks in a buffer many bytes at a time: 16 with
// SSE2 (byte_scan_x86.h), 8 in a 64-bit word otherwise
// (byte_scan_portable.h), one at a time at a block's end. The answers are
// those of the byte loops below.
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
