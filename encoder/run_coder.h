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
// most three more, and a short stretch of literals is copied 16 bytes at once.
constexpr std::size_t LITERAL_COPY = 16;
constexpr std::size_t pre_coded_room(std::size_t size) { return 2 * size + 3 + LITERAL_COPY; }

// Where a block's pre-coded stream goes, in order: `literals(from, n, end)`
// for n >= 1 input bytes that stand for themselves (from within a block
// ending at `end`) and `symbols(p, n)` for the few bytes of repeats and
// escapes. PreCodedBuffer writes them all out; a pass's own sink may take
// long stretches of literals straight from the input.

// Writes the pre-coded stream into a buffer with room for
// pre_coded_room(size) bytes for a block of `size` input bytes.
struct PreCodedBuffer {
  std::uint8_t* at;

  // Most stretches of literals are short: they go as one fixed copy of
  // LITERAL_COPY bytes where the block has that many, the bytes past the
  // stretch overwritten later.
  void literals(const std::uint8_t* from, std::size_t n, const std::uint8_t* end) {
    if (n <= LITERAL_COPY && static_cast<std::size_t>(end - from) >= LITERAL_COPY) {
      std::memcpy(at, from, LITERAL_COPY);
    } else {
      std::memcpy(at, from, n);
    }
    at += n;
  }
  void symbols(const std::uint8_t* p, std::size_t n) {
    std::memcpy(at, p, n);
    at += n;
  }
};

// Sends a whole run of `length` copies of `byte`: full repeats of MAX_RUN,
// then what is left as one or two literals or one more repeat.
template <class Sink>
inline void put_run(Sink& sink, std::uint8_t byte, std::uint64_t length) {
  const std::uint8_t full[3] = {byte, REPEAT_MARK, MAX_RUN};
  for (; length >= MAX_RUN; length -= MAX_RUN) sink.symbols(full, 3);
  if (length == 0) return;
  const std::uint8_t rest[3] = {byte, static_cast<std::uint8_t>(length == 2 ? byte : REPEAT_MARK),
                                static_cast<std::uint8_t>(length)};
  sink.symbols(rest, length >= 3 ? 3 : length);
}

// Sends the full repeats of a run that the next block may continue and
// holds the rest.
template <class Sink>
inline void hold_run(HeldRun& held, Sink& sink, std::uint8_t byte, std::uint64_t length) {
  held = {byte, static_cast<std::uint32_t>(length % MAX_RUN)};
  put_run(sink, byte, length - length % MAX_RUN);
}

// Sends `n` escaped repeat marks: 0x90, 0x00 each, up to 16 at a time.
template <class Sink>
inline void put_escaped_marks(Sink& sink, std::size_t n) {
  static constexpr std::uint8_t ESCAPES[32] = {REPEAT_MARK, 0, REPEAT_MARK, 0, REPEAT_MARK, 0, REPEAT_MARK, 0,
                                               REPEAT_MARK, 0, REPEAT_MARK, 0, REPEAT_MARK, 0, REPEAT_MARK, 0,
                                               REPEAT_MARK, 0, REPEAT_MARK, 0, REPEAT_MARK, 0, REPEAT_MARK, 0,
                                               REPEAT_MARK, 0, REPEAT_MARK, 0, REPEAT_MARK, 0, REPEAT_MARK, 0};
  for (; n > 16; n -= 16) sink.symbols(ESCAPES, 32);
  sink.symbols(ESCAPES, 2 * n);
}

// Pre-codes one block of the input (size at least 1), after the run held
// from the block before, into the sink.
template <class Sink>
inline void pre_code_block(HeldRun& held, const std::uint8_t* data, std::size_t size, Sink& sink) {
  std::size_t i = 0;
  if (held.length != 0) {
    const std::size_t end = run_end(data, 0, size, held.byte);
    const std::uint64_t length = held.length + static_cast<std::uint64_t>(end);
    if (end == size) return hold_run(held, sink, held.byte, length);
    put_run(sink, held.byte, length);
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
      if (r > i) sink.literals(data + i, r - i, data + size);
      return hold_run(held, sink, data[r], size - r);
    }
    if (j > i) sink.literals(data + i, j - i, data + size);
    const std::uint8_t byte = data[j];
    if (byte == REPEAT_MARK) {
      // Every 0x90 is escaped and never counted as a run, so a repeat never
      // refers to 0x90; a row of them is escaped in one go.
      i = run_end(data, j + 1, size, REPEAT_MARK);
      put_escaped_marks(sink, i - j);
      continue;
    }
    i = run_end(data, j + 3, size, byte);
    if (i == size) return hold_run(held, sink, byte, size - j);
    put_run(sink, byte, i - j);
  }
}

// The same into a buffer with room for pre_coded_room(size) bytes; answers
// the number of pre-coded bytes.
inline std::size_t pre_code_block(HeldRun& held, const std::uint8_t* data, std::size_t size, std::uint8_t* out) {
  PreCodedBuffer sink{out};
  pre_code_block(held, data, size, sink);
  return static_cast<std::size_t>(sink.at - out);
}

// Writes the run held at the end of the input (at most 3 bytes) and answers
// their number.
inline std::size_t pre_code_end(HeldRun& held, std::uint8_t* out) {
  PreCodedBuffer sink{out};
  put_run(sink, held.byte, held.length);
  held.length = 0;
  return static_cast<std::size_t>(sink.at - out);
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

// A pass's sink: repeats, escapes and short stretches of literals gather in
// the pre-coder's staging room; a long stretch of literals goes to the pass straight from
// the input, after what has gathered, so the pass takes the stream in order
// and most of a text never makes the trip through the buffer.
constexpr std::size_t DIRECT_LITERALS = 64;

template <class Take>
struct StagedSink {
  Take& take;                  // take(p, n): the next n bytes of the pre-coded stream
  std::uint8_t* const staged;  // the start of the staging room
  PreCodedBuffer gathered{staged};

  void literals(const std::uint8_t* from, std::size_t n, const std::uint8_t* end) {
    if (n < DIRECT_LITERALS) return gathered.literals(from, n, end);
    flush();
    take(from, n);
  }
  void symbols(const std::uint8_t* p, std::size_t n) { gathered.symbols(p, n); }
  void flush() {
    if (gathered.at == staged) return;
    take(staged, static_cast<std::size_t>(gathered.at - staged));
    gathered.at = staged;
  }
};

// Pre-codes the next block of the input into `take`, adding its raw bytes to
// the pass's sum. At the end of the input (or a read error) it sends the
// held run instead and marks the pass ended.
template <class Take>
void pre_code_next_block(InFile& in, PassInput& pass, PreCoder& pre, Take& take) {
  const std::uint8_t* data;
  const std::size_t size = in_take_block(in, &data);
  if (size == 0) {
    pass.ended = true;
    const std::size_t n = pre_code_end(pass.held, pre.staged);
    if (n > 0) take(pre.staged, n);
    return;
  }
  pass.sum = add_to_sum(pass.sum, data, size);
  StagedSink<Take> sink{take, pre.staged};
  pre_code_block(pass.held, data, size, sink);
  sink.flush();
}
