// The run-length pre-coder, a block of input at a time, and the checksum of
// the raw bytes.
//
// Runs of 3 to MAX_RUN equal bytes become the byte, REPEAT_MARK and the run
// length; every 0x90 of the input becomes 0x90, 0x00; a longer run is cut
// after MAX_RUN and its next byte starts a new run; one or two equal bytes
// stay literals. The pre-coded stream goes to a sink: stretches of input
// bytes that stand for themselves through `literals`, everything else one
// symbol at a time through `symbol`. A run that reaches the end of a block
// is held until the next block (or the end of the input) shows where it ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/squeezed_format.h"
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

// Sends a whole run of `length` copies of `byte`: full repeats of MAX_RUN,
// then what is left as one or two literals or one more repeat.
template <class Sink>
inline void send_run(Sink& sink, std::uint8_t byte, std::uint64_t length) {
  for (; length >= MAX_RUN; length -= MAX_RUN) {
    sink.symbol(byte);
    sink.symbol(REPEAT_MARK);
    sink.symbol(MAX_RUN);
  }
  if (length == 0) return;
  sink.symbol(byte);
  if (length == 2) sink.symbol(byte);
  if (length >= 3) {
    sink.symbol(REPEAT_MARK);
    sink.symbol(static_cast<int>(length));
  }
}

// Sends the full repeats of a run that the next block may continue and holds the rest.
template <class Sink>
inline void hold_run(HeldRun& held, Sink& sink, std::uint8_t byte, std::uint64_t length) {
  send_run(sink, byte, length - length % MAX_RUN);
  held = {byte, static_cast<std::uint32_t>(length % MAX_RUN)};
}

// Pre-codes one block of the input (size at least 1), after the run held
// from the block before.
template <class Sink>
inline void pre_code_block(HeldRun& held, const std::uint8_t* data, std::size_t size, Sink& sink) {
  std::size_t i = 0;
  if (held.length != 0) {
    const std::size_t end = run_end(data, 0, size, held.byte);
    const std::uint64_t length = held.length + static_cast<std::uint64_t>(end);
    if (end == size) {
      hold_run(held, sink, held.byte, length);
      return;
    }
    send_run(sink, held.byte, length);
    held.length = 0;
    i = end;
  }
  std::size_t literal = i;  // the first byte of the stretch not yet sent
  while (i < size) {
    const std::size_t j = next_run_or_mark(data, i, size);
    const std::uint8_t byte = data[j];
    if (byte == REPEAT_MARK) {
      // Escaped, never counted as a run, so a repeat never refers to 0x90.
      sink.literals(data + literal, j + 1 - literal);
      sink.symbol(0x00);
      i = literal = j + 1;
      continue;
    }
    const std::size_t end = run_end(data, j + 1, size, byte);
    if (end == size) {
      sink.literals(data + literal, j - literal);
      hold_run(held, sink, byte, end - j);
      return;
    }
    i = end;
    if (end - j < 3) continue;  // a pair stays in the stretch of literals
    sink.literals(data + literal, j - literal);
    send_run(sink, byte, end - j);
    literal = end;
  }
  if (literal < size) sink.literals(data + literal, size - literal);
}

// Sends the run held at the end of the input.
template <class Sink>
inline void pre_code_end(HeldRun& held, Sink& sink) {
  send_run(sink, held.byte, held.length);
  held.length = 0;
}
