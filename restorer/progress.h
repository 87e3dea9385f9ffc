// The progress line of a long restore: on standard error, only when that is
// a terminal and -q is not given, and only for inputs of a few megabytes or
// more. It is rewritten in place ("\r") and erased when the input is done,
// so nothing of it stays in the terminal's text.
#pragma once

#include <string>
#include <string_view>

// Inputs below this size restore too fast to need a progress line.
constexpr long long PROGRESS_MIN_BYTES = 4LL << 20;

struct Progress {
  bool active = false;
  bool shown = false;
  long long total = -1;  // the input's size, or -1 for a pipe
  long long last = -1;   // the percent (or MiB of a pipe) shown last
  std::string name;
};

// Starts the line for one input of `size` bytes (-1: unknown), when `enabled`.
void progress_start(Progress& p, std::string_view name, long long size, bool enabled);

// Shows how far the input has been read, when that changed visibly.
void progress_update(Progress& p, long long consumed);

// Erases the line, so the next message starts on a clean line.
void progress_end(Progress& p);
