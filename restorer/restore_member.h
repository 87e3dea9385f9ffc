// Restoring one squeezed file of an input whose header has just been read:
// the name it goes to, the code stream decoded a block at a time into the
// sink the mode asks for, the checksum and the stamp trailer checked, and
// the output renamed into place only when all of it was sound.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "decoder/squeezed_header.h"
#include "platform/output/host_output.h"
#include "platform/streams/in_file.h"
#include "restorer/report.h"
#include "restorer/restore_run.h"

// What the driver keeps for one run.
struct RestoreRun {
  const Options* options = nullptr;
  Mode mode = Mode::Restore;  // the present input's: standard input restores to standard output
  int folder_fd = -1;         // the present input's target folder (restore mode and squeezing)
  std::string folder = ".";   // that folder as messages show it
  int listed = 0;             // lines written by -l
  std::uint64_t listed_squeezed = 0;
  std::uint64_t listed_restored = 0;
  bool stdout_failed = false;  // a write to standard output failed: the run stops
  // The input whose mode restored files take, as its open found it
  // (`has_mode_input` false: standard input, 0666 less the umask).
  struct stat mode_input = {};
  bool has_mode_input = false;
};

// One input as its messages name it, and what the run needs of it.
struct InputFile {
  std::string shown;  // its name in messages ("stdin" for standard input)
  int fd = -1;
  InFile* in = nullptr;
  Progress* progress = nullptr;
};

// Restores (or checks, or lists) the squeezed file whose header is in
// `header`; `start` is the input offset of its first byte. False when the
// input cannot go on past it (the code stream was damaged), true when the
// next squeezed file, if any, starts where this one ended.
bool restore_member(RestoreRun& run, InputFile& input, const SqueezedHeader& header, long long start);

// The offset of the input's next byte from where reading began.
inline long long input_offset(const InFile& in) { return in.buffer_offset + static_cast<long long>(in.pos); }
