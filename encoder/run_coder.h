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
//
// Fast path: the block pre-coder is held to the one-byte-a-time state
// machine of tests/model/byte_coder.h (next_run_symbol) by the
// squeeze_model_fuzz target and tests/unit/engine_run_coder_test.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoder/byte_scan.h"
#include "format/squeezed_format.h"
#include "platform/streams/in_file.h"

// The longest run that one repeat stands for.
constexpr int MAX_RUN = 255;

// The run seen at the end of the last block and not yet sent: `length`
// copies (0 to MAX_RUN - 1) of `byte`, never REPEAT_MARK.
struct HeldRun {
  std::uint8_t byte;
  std::uint32_t length;
};

// Room for the pre-coded bytes of a block of `size` input bytes: each input
// byte gives at most two (0x90, 0x00), the run held from the block before at
// most three more, and the fixed copies below may store up to STORE_AHEAD
// bytes past the end of what they send.
constexpr std::size_t LITERAL_COPY = 64;
constexpr std::size_t STORE_AHEAD = 64;
constexpr std::size_t pre_coded_room(std::size_t size) { return 2 * size + 3 + STORE_AHEAD; }
static_assert(LITERAL_COPY <= STORE_AHEAD, "a copy of literals stays within the room");

// Writes a block's pre-coded stream into a buffer with room for
// pre_coded_room(size) bytes for a block of `size` input bytes. Its writes
// are copies of a fixed size wherever the block allows, a few moves rather
// than a call to a library copy; the bytes stored past what is sent are
// overwritten by the next write or lie past the stream's end.
struct PreCodedBuffer {
  std::uint8_t* at;

  // n >= 1 input bytes that stand for themselves, from within a block ending
  // at `end`: LITERAL_COPY bytes at a time where the block has them.
  void literals(const std::uint8_t* from, std::size_t n, const std::uint8_t* end) {
    if (static_cast<std::size_t>(end - from) >= n + LITERAL_COPY) {
      for (std::size_t k = 0; k < n; k += LITERAL_COPY) std::memcpy(at + k, from + k, LITERAL_COPY);
    } else {
      std::memcpy(at, from, n);
    }
    at += n;
  }
  // The first n (1 to 3) of the three symbols a, b, c.
  void symbols(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::size_t n) {
    at[0] = a;
    at[1] = b;
    at[2] = c;
    at += n;
  }
  // `n` escaped repeat marks: 0x90, 0x00 each, 16 at a time.
  void escaped_marks(std::size_t n) {
    static constexpr std::uint8_t ESCAPES[32] = {REPEAT_MARK, 0, REPEAT_MARK, 0, REPEAT_MARK, 0, REPEAT_MARK, 0,
                                                 REPEAT_MARK, 0, REPEAT_MARK, 0, REPEAT_MARK, 0, REPEAT_MARK, 0,
                                                 REPEAT_MARK, 0, REPEAT_MARK, 0, REPEAT_MARK, 0, REPEAT_MARK, 0,
                                                 REPEAT_MARK, 0, REPEAT_MARK, 0, REPEAT_MARK, 0, REPEAT_MARK, 0};
    static_assert(sizeof ESCAPES <= STORE_AHEAD, "a copy of the escapes stays within the room");
    for (; n > 16; n -= 16, at += 32) std::memcpy(at, ESCAPES, 32);
    std::memcpy(at, ESCAPES, 32);
    at += 2 * n;
  }
};

// Sends a whole run of `length` copies of `byte`: full repeats of MAX_RUN,
// then what is left as one or two literals or one more repeat.
inline void put_run(PreCodedBuffer& out, std::uint8_t byte, std::uint64_t length) {
  for (; length >= MAX_RUN; length -= MAX_RUN) out.symbols(byte, REPEAT_MARK, MAX_RUN, 3);
  if (length == 0) return;
  out.symbols(byte, static_cast<std::uint8_t>(length == 2 ? byte : REPEAT_MARK), static_cast<std::uint8_t>(length),
              length >= 3 ? 3 : length);
}

// Sends the full repeats of a run that the next block may continue and
// holds the rest.
inline void hold_run(HeldRun& held, PreCodedBuffer& out, std::uint8_t byte, std::uint64_t length) {
  held = {byte, static_cast<std::uint32_t>(length % MAX_RUN)};
  put_run(out, byte, length - length % MAX_RUN);
}

// Sends the stretch of literals from i up to the run or the row of marks
// from j to `end`, and then that run or row; answers where the bytes go on
// standing for themselves (`end`), or `size` when the run reaches the end of
// the block and is held.
inline std::size_t put_run_or_mark(HeldRun& held, const std::uint8_t* data, std::size_t size, PreCodedBuffer& out,
                                   std::size_t i, std::size_t j, std::size_t end) {
  if (j > i) out.literals(data + i, j - i, data + size);
  const std::uint8_t byte = data[j];
  if (byte == REPEAT_MARK) {
    // Every 0x90 is escaped and never counted as a run, so a repeat never
    // refers to 0x90; a row of them, up to `end`, is escaped in one go.
    out.escaped_marks(end - j);
    return end;
  }
  if (end == size) {
    hold_run(held, out, byte, size - j);
    return size;
  }
  put_run(out, byte, end - j);
  return end;
}

// Pre-codes the bytes from i of a block through its windows of 64 bytes, a
// mask of each window's runs and marks at a time, so that the next run or
// mark is one bit search away rather than a scan that stops at it. Answers
// where the bytes go on standing for themselves (the literals still to send
// begin there) and, in `from`, where the search for the next run or mark
// goes on: the last bytes of a block, too few for a window, are the caller's.
inline std::size_t pre_code_windows(HeldRun& held, const std::uint8_t* data, std::size_t size, PreCodedBuffer& out,
                                    std::size_t i, std::size_t& from) {
  std::size_t w = i;
  while (w + HIT_MASK_REACH <= size) {
    std::uint64_t mask = hit_mask_64(data + w);
    while (mask != 0) {
      const std::size_t k = static_cast<std::size_t>(__builtin_ctzll(mask));
      const std::size_t j = w + k;
      // A run of a byte other than 0x90 sets the bits of its first length - 2
      // bytes: its end is at the first clear bit from j on, plus 2, unless the
      // set bits reach the end of the window.
      const std::uint64_t clear = ~mask >> k;  // 0 when the set bits reach the end of the window
      const std::size_t ones = clear != 0 ? static_cast<std::size_t>(__builtin_ctzll(clear)) : 64 - k;
      const std::size_t end = data[j] == REPEAT_MARK ? run_end(data, j + 1, size, REPEAT_MARK)
                              : k + ones < 64        ? j + ones + 2
                                                     : run_end(data, w + 64, size, data[j]);
      i = put_run_or_mark(held, data, size, out, i, j, end);
      if (i >= w + 64) break;
      mask &= ~std::uint64_t{0} << (i - w);
    }
    w = i > w + 64 ? i : w + 64;
  }
  from = w;
  return i;
}

// Pre-codes one block of the input (size at least 1), after the run held
// from the block before, into the buffer.
inline void pre_code_block(HeldRun& held, const std::uint8_t* data, std::size_t size, PreCodedBuffer& out) {
  std::size_t i = 0;
  if (held.length != 0) {
    const std::size_t end = run_end(data, 0, size, held.byte);
    const std::uint64_t length = held.length + static_cast<std::uint64_t>(end);
    if (end == size) return hold_run(held, out, held.byte, length);
    put_run(out, held.byte, length);
    held.length = 0;
    i = end;
  }
  // From i on, the bytes stand for themselves up to the next run or mark,
  // searched for from `from`.
  std::size_t from = i;
  i = pre_code_windows(held, data, size, out, i, from);
  while (i < size) {
    const std::size_t j = next_run_or_mark(data, from < i ? i : from, size);
    if (j == size) {
      // The last byte, or the last two when equal, may begin a run that the
      // next block continues, so they are held.
      std::size_t r = size - 1;
      if (r > i && data[r - 1] == data[r]) --r;
      if (r > i) out.literals(data + i, r - i, data + size);
      return hold_run(held, out, data[r], size - r);
    }
    const std::size_t end = run_end(data, data[j] == REPEAT_MARK ? j + 1 : j + 3, size, data[j]);
    i = put_run_or_mark(held, data, size, out, i, j, end);
    from = i;
  }
}

// The same into a buffer with room for pre_coded_room(size) bytes; answers
// the number of pre-coded bytes.
inline std::size_t pre_code_block(HeldRun& held, const std::uint8_t* data, std::size_t size, std::uint8_t* out) {
  PreCodedBuffer coded{out};
  pre_code_block(held, data, size, coded);
  return static_cast<std::size_t>(coded.at - out);
}

// Writes the run held at the end of the input (at most 3 bytes) and answers
// their number.
inline std::size_t pre_code_end(HeldRun& held, std::uint8_t* out) {
  PreCodedBuffer coded{out};
  put_run(coded, held.byte, held.length);
  held.length = 0;
  return static_cast<std::size_t>(coded.at - out);
}

// The pre-coder's staging room: the pre-coded bytes of one block of input,
// for whichever pass is running. It is part of a squeeze's object, so
// nothing is allocated per block and two squeezes never share it.
struct PreCoder {
  std::uint8_t staged[pre_coded_room(IN_BUFFER_SIZE)];
};

// A pass's way through its input: the run held between blocks, the sum of
// the raw bytes so far (the checksum: the first pass starts it at 0 and the
// header stores its value after that pass; the second goes on adding, so an
// unchanged input has summed the same again), and whether the input has ended.
struct PassInput {
  HeldRun held;
  std::uint16_t sum;
  bool ended;
};

// Pre-codes the next block of the input into the staging room and hands
// the whole of it to `take(p, n)`, adding its raw bytes to the pass's sum:
// one call per block, so the counting and the packing each run one long
// loop rather than one short one per stretch of literals. At the end of the
// input (or a read error) it sends the held run instead and marks the pass
// ended.
template <class Take>
void pre_code_next_block(InFile& in, PassInput& pass, PreCoder& pre, Take& take) {
  const std::uint8_t* data;
  const std::size_t size = in_take_block(in, &data);
  std::size_t n;
  if (size == 0) {
    pass.ended = true;
    n = pre_code_end(pass.held, pre.staged);
  } else {
    pass.sum = add_to_sum(pass.sum, data, size);
    n = pre_code_block(pass.held, data, size, pre.staged);
  }
  if (n > 0) take(pre.staged, n);
}
