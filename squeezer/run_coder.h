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

// The next input byte, 0 to 255, added to the checksum; END_OF_INPUT (the
// checksum unchanged) at the end of the input or after a read error.
inline int read_summed_byte(InFile& in) {
  int c = in_get(in);
  if (c != END_OF_INPUT) checksum = static_cast<std::uint16_t>(checksum + c);
  return c;
}

// Starts the pre-coder afresh for a pass: the state becomes RL_START.
void reset_run_coder();

// The next byte of the pre-coded stream, 0 to 255, or END_OF_INPUT once it
// is complete (and at every call after). A state outside RunCoderState is a
// fault: "vorn: Bug - bad state\n" on standard error and exit status 1.
int next_run_symbol(InFile& in);

// For tests only: puts the pre-coder into any state byte, also a bad one.
void set_run_coder_state_for_test(std::uint8_t state);
