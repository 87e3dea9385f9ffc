/*
 * Opens host inputs and answers questions about descriptors, with failures told by return value
 * and errno.
 */
#include "platform/process/host_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int host_open_input(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    // close may change errno, so the reason is kept across it.
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

long long host_input_size(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

bool host_is_terminal(int fd) { return isatty(fd) == 1; }

const char* host_error_text(int err) { return std::strerror(err); }

void host_close(int fd) {
  // A negative descriptor is ignored, so the -1 of a failed open may be passed.
  if (fd >= 0) close(fd);
}
