#include "platform/process/standard_streams.h"

namespace {

// Zero-initialised, so their buffers take no room in the program file and
// only the pages a run writes to become resident; each stream is pointed at
// its descriptor on first use, and no constructor runs before main.
OutStream g_standard_output;
OutStream g_standard_error;
bool g_standard_output_ready = false;
bool g_standard_error_ready = false;
bool g_closed_at_start[3] = {false, false, false};

OutStream& ready(OutStream& s, bool& is_ready, int fd) {
  if (!is_ready) {
    // Descriptor -1: every write fails as EBADF, as it would on the closed one.
    s.fd = g_closed_at_start[fd] ? -1 : fd;
    is_ready = true;
  }
  return s;
}

}  // namespace

void mark_closed_at_start(int fd) {
  if (fd >= 1 && fd <= 2) g_closed_at_start[fd] = true;
}

OutStream& standard_output() { return ready(g_standard_output, g_standard_output_ready, 1); }
OutStream& standard_error() { return ready(g_standard_error, g_standard_error_ready, 2); }
