// The run-length pre-coder: turns the input's bytes into the pre-coded
// stream, one byte per call, and sums the checksum of the raw bytes.
//
// Runs of 3 to MAX_RUN equal bytes become the byte, REPEAT_MARK and the run
// length; every 0x90 of the input becomes 0x90, 0x00; a longer run is cut
// after MAX_RUN and its next byte starts a new run. One pre-coder serves the
// whole program, one file and one pass at a time.
#pragma once

#include <cstdint>

#include "format/squeezed_format.h"
#include "platform/in_file.h"

// The 16-bit wrapping sum of every raw byte read through read_summed_byte.
// The driver sets it to 0 before a file's first pass; its value after that
// pass is what the header stores. The second pass goes on adding to it, so
// after the second pass the driver tells an unchanged input by
//   static_cast<std::uint16_t>(checksum - first) == first
// where `first` is the value saved after the first pass.
extern std::uint16_t checksum;

// Where the pre-coder stands. The state is kept in one byte, so a value
// outside these four is possible only through a fault.
enum RunCoderState : std::uint8_t {
  RL_START = 0,      // nothing pending; the next input byte goes out as a literal
  RL_AFTER_LITERAL,  // a literal has just gone out; look at what follows it
  RL_HELD_BYTE,      // the look-ahead byte goes out next as a literal
  RL_COUNT,          // REPEAT_MARK has gone out; the run length goes next
};

// The longest run that one repeat stands for.
constexpr int MAX_RUN = 255;

// The one pre-coder's fields. Only the state is reset per pass; the other
// fields are always set before they are read.
struct RunCoder {
  std::uint8_t state;
  std::int16_t previous;    // the last literal sent, or END_OF_INPUT
  std::int16_t look_ahead;  // the byte that ended the run, or END_OF_INPUT
  std::int16_t run_length;  // 1 to MAX_RUN, counting the literal itself
};
extern RunCoder run_coder;

// The next input byte, 0 to 255, added to a sum; END_OF_INPUT (the sum
// unchanged) at the end of the input or after a read error.
inline int read_summed_byte(InFile& in, std::uint16_t& sum) {
  int c = in_get(in);
  if (c != END_OF_INPUT) sum = static_cast<std::uint16_t>(sum + c);
  return c;
}


// Starts the pre-coder afresh for a pass: the state becomes RL_START.
void reset_run_coder();

// Ends the program for a state outside RunCoderState.
[[noreturn]] void run_coder_bad_state();

// One step of a pre-coder over its input, summing into `sum`. The hot loops
// run it on local copies of run_coder and checksum (and store them back), so
// the compiler keeps the fields in registers; next_run_symbol is the same
// step on the program-wide instances.
inline int run_coder_step(RunCoder& rc, InFile& in, std::uint16_t& sum) {
  switch (rc.state) {
    case RL_START:
      rc.previous = static_cast<std::int16_t>(read_summed_byte(in, sum));
      rc.state = RL_AFTER_LITERAL;
      return rc.previous;

    case RL_AFTER_LITERAL: {
      // A literal 0x90 is escaped and never counted as a run, so a repeat
      // never refers to 0x90.
      if (rc.previous == REPEAT_MARK) {
        rc.state = RL_START;
        return 0x00;
      }
      if (rc.previous == END_OF_INPUT) return END_OF_INPUT;
      // Count the run. The byte that stops the count (a different byte, the
      // end, or one copy past MAX_RUN) is kept as the look-ahead, so every
      // input byte is read and summed once.
      int length = 1;
      int c;
      while ((c = read_summed_byte(in, sum)) == rc.previous && length < MAX_RUN) ++length;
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

    case RL_COUNT:
      rc.state = RL_HELD_BYTE;
      return rc.run_length;

    case RL_HELD_BYTE:
      rc.previous = rc.look_ahead;
      rc.state = RL_AFTER_LITERAL;
      return rc.previous;

    default:
      run_coder_bad_state();
  }
}

// The next byte of the pre-coded stream, 0 to 255, or END_OF_INPUT once it
// is complete (and at every call after). A state outside RunCoderState is a
// fault: "vorn: Bug - bad state\n" on standard error and exit status 1.
inline int next_run_symbol(InFile& in) { return run_coder_step(run_coder, in, checksum); }

// For tests only: puts the pre-coder into any state byte, also a bad one.
void set_run_coder_state_for_test(std::uint8_t state);
