// The reference model of the squeezer's second half, one byte per call: the
// pre-coder as a four-state machine pulling one input byte at a time, and a
// packer handing out one code-stream byte per call. It is what vorn ran
// before it coded a block at a time; the tests and the differential fuzzer
// hold the block coder to the bytes it gives. Program-wide instances, like
// the original; the checksum it sums and the code table it packs with are
// those of the shared squeeze (input_checksum, code_length and code_bits of
// tests/support/shared_squeeze.h).
#pragma once

#include <cstdint>

#include "format/squeezed_format.h"
#include "platform/output/output_file.h"
#include "platform/process/process.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"
#include "tests/support/shared_squeeze.h"

// Where the pre-coder stands. The state is kept in one byte, so a value
// outside these four is possible only through a fault.
enum RunCoderState : std::uint8_t {
  RL_START = 0,      // nothing pending; the next input byte goes out as a literal
  RL_AFTER_LITERAL,  // a literal has just gone out; look at what follows it
  RL_HELD_BYTE,      // the look-ahead byte goes out next as a literal
  RL_COUNT,          // REPEAT_MARK has gone out; the run length goes next
};

struct RunCoder {
  std::uint8_t state;
  std::int16_t previous;    // the last literal sent, or END_OF_INPUT
  std::int16_t look_ahead;  // the byte that ended the run, or END_OF_INPUT
  std::int16_t run_length;  // 1 to MAX_RUN, counting the literal itself
};
inline RunCoder run_coder = {RL_START, END_OF_INPUT, END_OF_INPUT, 1};

// The next input byte, 0 to 255, added to the checksum; END_OF_INPUT (the
// sum unchanged) at the end of the input or after a read error.
inline int read_summed_byte(InFile& in) {
  int c = in_get(in);
  if (c != END_OF_INPUT) input_checksum = static_cast<std::uint16_t>(input_checksum + c);
  return c;
}

inline void reset_run_coder() { run_coder.state = RL_START; }

inline void set_run_coder_state_for_test(std::uint8_t state) { run_coder.state = state; }

[[noreturn]] inline void run_coder_bad_state() {
  out_put_text(standard_error(), "vorn: Bug - bad state\n");
  program_exit(1);
}

// The next byte of the pre-coded stream, 0 to 255, or END_OF_INPUT once it
// is complete (and at every call after).
inline int next_run_symbol(InFile& in) {
  RunCoder& rc = run_coder;
  switch (rc.state) {
    case RL_START:
      rc.previous = static_cast<std::int16_t>(read_summed_byte(in));
      rc.state = RL_AFTER_LITERAL;
      return rc.previous;

    case RL_AFTER_LITERAL: {
      if (rc.previous == REPEAT_MARK) {
        rc.state = RL_START;
        return 0x00;
      }
      if (rc.previous == END_OF_INPUT) return END_OF_INPUT;
      int length = 1;
      int c;
      while ((c = read_summed_byte(in)) == rc.previous && length < MAX_RUN) ++length;
      rc.look_ahead = static_cast<std::int16_t>(c);
      rc.run_length = static_cast<std::int16_t>(length);
      if (length == 1) {
        rc.previous = rc.look_ahead;
        return rc.previous;
      }
      if (length == 2) {
        rc.state = RL_HELD_BYTE;
        return rc.previous;
      }
      rc.state = RL_COUNT;
      return REPEAT_MARK;
    }

    case RL_COUNT: rc.state = RL_HELD_BYTE; return rc.run_length;

    case RL_HELD_BYTE:
      rc.previous = rc.look_ahead;
      rc.state = RL_AFTER_LITERAL;
      return rc.previous;

    default: run_coder_bad_state();
  }
}

// The packer: the current code's unsent bits, sent from bit 0 upward.
struct BytePacker {
  int current_symbol;  // EOF_SYMBOL once the pre-coded stream is exhausted
  int bits_remaining;
  std::uint16_t pending_code;
};
inline BytePacker byte_packer = {0, 0, 0};

inline void reset_packer() { byte_packer = {0, 0, 0}; }

// The next byte of the code stream, 0 to 255, or END_OF_INPUT after the last
// one (and at every call after). A symbol without a code adds no bits.
inline int next_packed_byte(InFile& in) {
  BytePacker& p = byte_packer;
  int byte = 0;
  int free = 8;
  for (;;) {
    if (p.bits_remaining >= free) {
      byte = (byte | p.pending_code << (8 - free)) & 0xFF;
      p.pending_code = static_cast<std::uint16_t>(p.pending_code >> free);
      p.bits_remaining -= free;
      return byte;
    }
    if (p.bits_remaining > 0) {
      byte = (byte | p.pending_code << (8 - free)) & 0xFF;
      free -= p.bits_remaining;
    }
    if (p.current_symbol == EOF_SYMBOL) {
      p.bits_remaining = 0;
      return free == 8 ? END_OF_INPUT : byte;
    }
    int s = next_run_symbol(in);
    p.current_symbol = s == END_OF_INPUT ? EOF_SYMBOL : s;
    const int length = code_length[static_cast<std::size_t>(p.current_symbol)];
    p.pending_code = length ? code_bits[static_cast<std::size_t>(p.current_symbol)] : 0;
    p.bits_remaining = length;
  }
}
