// The joining of the chunks' bit buffers, in order, at their exact bit
// offsets onto the output (the second pass over chunks, chunk_passes.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "encoder/chunk_pipeline.h"
#include "encoder/code_packer.h"
#include "encoder/pack_loops.h"
#include "platform/streams/out_stream.h"

namespace chunk_passes {

// The code stream's bytes as a little-endian word (one load on such a host).
inline std::uint64_t load_le(const std::uint8_t* p) {
  if (SCAN_BY_WORD) return load_word(p);
  std::uint64_t w = 0;
  for (int i = 0; i < 8; ++i) w |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return w;
}

// Puts `n` bytes of `from` at `to`, each shifted up by `up` bits (1 to 7)
// above the bits of `carry`, which ends holding the bits shifted out. `to`
// may be `from` itself: each word is loaded before the store over it.
inline void shift_up(const std::uint8_t* from, std::uint8_t* to, std::size_t n, unsigned up, std::uint64_t& carry) {
  const unsigned down = 64 - up;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t w = load_le(from + i);
    store_word(to + i, carry | w << up);
    carry = w >> down;
  }
  for (; i < n; ++i) {
    const std::uint64_t v = carry | static_cast<std::uint64_t>(from[i]) << up;
    to[i] = static_cast<std::uint8_t>(v);
    carry = v >> 8;
  }
}

// The code stream joined from the chunks' bit buffers onto the output: the
// bits (0 to 7) that do not yet make a byte, and the stream they go to.
struct Joiner {
  OutStream& out;
  std::uint64_t held = 0;
  unsigned held_bits = 0;

  bool put_byte(std::uint8_t b) { return out_put_byte(out, b); }

  // `n` whole bytes, shifted up by the bits held (1 to 7), eight at a time.
  bool put_shifted(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      if (OUT_BUFFER_SIZE - out.used < 64 && !out_flush(out)) return false;
      std::size_t room = (OUT_BUFFER_SIZE - out.used - STORE_SLACK) & ~std::size_t{7};
      std::size_t m = std::min(n, room);
      shift_up(p, out.buffer + out.used, m, held_bits, held);
      out.used += m;
      p += m;
      n -= m;
    }
    return !out.error;
  }

  // Adds up to 16 bits and sends the whole bytes they complete.
  bool put_bits(std::uint32_t bits, unsigned count) {
    held |= static_cast<std::uint64_t>(bits) << held_bits;
    held_bits += count;
    for (; held_bits >= 8; held_bits -= 8, held >>= 8) {
      if (!put_byte(static_cast<std::uint8_t>(held))) return false;
    }
    return true;
  }

  bool put_chunk(const Slot& s) {
    const bool sent = held_bits == 0 ? out_put_bytes(out, s.bits.get(), s.whole) : put_shifted(s.bits.get(), s.whole);
    return sent && put_bits(s.tail, s.tail_bits);
  }

  // The code of EOF_SYMBOL (none after an empty input), the last bits padded to a byte.
  bool finish(std::uint32_t eof) {
    if (eof != UNCODED && !put_bits(eof & BITS_MASK, length_of(eof))) return false;
    if (held_bits > 0 && !put_byte(static_cast<std::uint8_t>(held))) return false;
    held_bits = 0;
    return true;
  }
};

}  // namespace chunk_passes
