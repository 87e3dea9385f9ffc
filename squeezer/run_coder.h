// The run-length pre-coder, a block of input at a time, and the checksum of
// the raw bytes.
//
// Runs of 3 to MAX_RUN equal bytes become the byte, REPEAT_MARK and the run
// length; every 0x90 of the input becomes 0x90, 0x00; a longer run is cut
// after MAX_RUN and its next byte starts a new run; one or two equal bytes
// stay literals. Every symbol of the pre-coded stream but the end is a
// byte, so a block of input becomes a buffer of pre-coded bytes, which the
// counting and the packing each take in one tight loop. A run that reaches
// the end of a block is held until the next block (or the end of the input)
// shows where it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/squeezed_format.h"
#include "platform/in_file.h"
#include "squeezer/byte_scan.h"

// The 16-bit wrapping sum of every raw byte of the input. The first pass
// starts it at 0 and its value after that pass is what the header stores;
// the second pass goes on adding to it, so an unchanged input has summed the
// same again.
extern std::uint16_t input_checksum;

// The longest run that one repeat stands for.
constexpr int MAX_RUN = 255;

// The run seen at the end of the last block and not yet sent: `length`
// copies (0 to MAX_RUN - 1) of `byte`, never REPEAT_MARK.
struct HeldRun {
  std::uint8_t byte;
  std::uint32_t length;
};

// The 16-bit wrapping sum of some bytes.
std::uint16_t sum_bytes(const std::uint8_t* data, std::size_t size);

// Room for the pre-coded bytes of a block of `size` input bytes: each input
// byte gives at most two (0x90, 0x00), the run held from the block before at
// most three more, and a short stretch of literals is copied 16 bytes at once.
constexpr std::size_t LITERAL_COPY = 16;
constexpr std::size_t pre_coded_room(std::size_t size) { return 2 * size + 3 + LITERAL_COPY; }

// Writes a whole run of `length` copies of `byte`: full repeats of MAX_RUN,
// then what is left as one or two literals or one more repeat. Answers the
// end of what it wrote.
inline std::uint8_t* put_run(std::uint8_t* out, std::uint8_t byte, std::uint64_t length) {
  for (; length >= MAX_RUN; length -= MAX_RUN) {
    out[0] = byte;
    out[1] = REPEAT_MARK;
    out[2] = MAX_RUN;
    out += 3;
  }
  if (length == 0) return out;
  *out++ = byte;
  if (length == 2) *out++ = byte;
  if (length >= 3) {
    *out++ = REPEAT_MARK;
    *out++ = static_cast<std::uint8_t>(length);
  }
  return out;
}

// Writes the full repeats of a run that the next block may continue and
// holds the rest.
inline std::uint8_t* hold_run(HeldRun& held, std::uint8_t* out, std::uint8_t byte, std::uint64_t length) {
  held = {byte, static_cast<std::uint32_t>(length % MAX_RUN)};
  return put_run(out, byte, length - length % MAX_RUN);
}

// Copies a stretch of literals that lies within a block ending at `end`.
// Most are short: they go as one fixed copy of LITERAL_COPY bytes where the
// block has that many, the bytes past the stretch overwritten later.
inline std::uint8_t* put_literals(std::uint8_t* out, const std::uint8_t* from, std::size_t n,
                                  const std::uint8_t* end) {
  if (n <= LITERAL_COPY && static_cast<std::size_t>(end - from) >= LITERAL_COPY) {
    std::memcpy(out, from, LITERAL_COPY);
  } else {
    std::memcpy(out, from, n);
  }
  return out + n;
}

// Writes `n` escaped repeat marks: 0x90, 0x00 each.
inline std::uint8_t* put_escaped_marks(std::uint8_t* out, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    out[2 * k] = REPEAT_MARK;
    out[2 * k + 1] = 0x00;
  }
  return out + 2 * n;
}

// Pre-codes one block of the input (size at least 1), after the run held
// from the block before, into `out`, which has room for
// pre_coded_room(size) bytes. Answers the number of pre-coded bytes.
inline std::size_t pre_code_block(HeldRun& held, const std::uint8_t* data, std::size_t size, std::uint8_t* out) {
  std::uint8_t* o = out;
  std::size_t i = 0;
  if (held.length != 0) {
    const std::size_t end = run_end(data, 0, size, held.byte);
    const std::uint64_t length = held.length + static_cast<std::uint64_t>(end);
    if (end == size) return static_cast<std::size_t>(hold_run(held, o, held.byte, length) - out);
    o = put_run(o, held.byte, length);
    held.length = 0;
    i = end;
  }
  // From i on, the bytes stand for themselves up to the next run or mark.
  while (i < size) {
    const std::size_t j = next_run_or_mark(data, i, size);
    if (j == size) {
      // The last byte, or the last two when equal, may begin a run that the
      // next block continues, so they are held.
      std::size_t r = size - 1;
      if (r > i && data[r - 1] == data[r]) --r;
      o = put_literals(o, data + i, r - i, data + size);
      return static_cast<std::size_t>(hold_run(held, o, data[r], size - r) - out);
    }
    o = put_literals(o, data + i, j - i, data + size);
    const std::uint8_t byte = data[j];
    if (byte == REPEAT_MARK) {
      // Every 0x90 is escaped and never counted as a run, so a repeat never
      // refers to 0x90; a row of them is escaped in one loop.
      i = run_end(data, j + 1, size, REPEAT_MARK);
      o = put_escaped_marks(o, i - j);
      continue;
    }
    i = run_end(data, j + 3, size, byte);
    if (i == size) return static_cast<std::size_t>(hold_run(held, o, byte, size - j) - out);
    o = put_run(o, byte, i - j);
  }
  return static_cast<std::size_t>(o - out);
}

// Writes the run held at the end of the input (at most 3 bytes) and answers
// their number.
inline std::size_t pre_code_end(HeldRun& held, std::uint8_t* out) {
  const std::size_t n = static_cast<std::size_t>(put_run(out, held.byte, held.length) - out);
  held.length = 0;
  return n;
}

// The pre-coded bytes of one block of input, for whichever pass is running.
extern std::uint8_t pre_coded_bytes[pre_coded_room(IN_BUFFER_SIZE)];

// A pass's way through its input: the run held between blocks, the sum of
// the raw bytes so far, and whether the input has ended.
struct PassInput {
  HeldRun held;
  std::uint16_t sum;
  bool ended;
};

// Pre-codes the next block of the input into pre_coded_bytes, adding its raw
// bytes to the pass's sum, and answers the number of pre-coded
// bytes. At the end of the input (or a read error) it writes the held run
// instead and marks the pass ended.
std::size_t pre_code_next_block(InFile& in, PassInput& pass);
