/*
 * Fills a caller's buffer from a given file offset with repeated pread calls.
 */
#include "platform/streams/positional_read.h"

#include <unistd.h>

#include <cerrno>

std::size_t read_fully_at(int fd, long long offset, void* into, std::size_t size, bool& error) {
  auto* to = static_cast<unsigned char*>(into);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, to + got, size - got, static_cast<off_t>(offset + static_cast<long long>(got)));
    if (n < 0 && errno == EINTR) continue;
    // `error` is never cleared here, so the caller must start it at false.
    if (n < 0) error = true;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}
