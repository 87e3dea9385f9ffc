/*
 * Asks the host about descriptors directly, past the buffered streams.
 */
#include "platform/process/stream_identity.h"

#include <sys/stat.h>
#include <unistd.h>

bool standard_error_is_terminal() { return isatty(2) == 1; }

bool standard_output_is_terminal() { return isatty(1) == 1; }

bool is_standard_output_file(int fd) {
  struct stat in, out;
  if (fstat(fd, &in) != 0 || fstat(1, &out) != 0) return false;
  // A terminal or pipe shared by both descriptors gives false.
  return S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}
