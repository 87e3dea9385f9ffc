#include "platform/streams/in_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

void in_open_descriptor(InFile& f, int fd) {
  f.fd = fd;
  f.at_end = fd < 0;
  f.error = false;
  f.pos = f.len = 0;
  f.buffer_offset = 0;
  f.size_at_open = -1;
  f.device = f.inode = 0;
  f.mode = 0;
  f.memory = nullptr;
}

void in_open_memory(InFile& f, const void* data, std::size_t size) {
  in_open_descriptor(f, -1);
  f.memory = static_cast<const unsigned char*>(data);
  f.memory_size = size;
  f.at_end = false;
  f.size_at_open = static_cast<long long>(size);
}

namespace {

// The next buffer's worth of a file in memory, as read() would answer it.
long long read_memory(InFile& f) {
  const std::size_t from = static_cast<std::size_t>(f.buffer_offset) + f.len;
  const std::size_t n = f.memory_size - from < IN_BUFFER_SIZE ? f.memory_size - from : IN_BUFFER_SIZE;
  if (n > 0) std::memcpy(f.buffer, f.memory + from, n);
  return static_cast<long long>(n);
}

}  // namespace

int in_refill_get(InFile& f) {
  if (f.at_end) return END_OF_INPUT;
  for (;;) {
    ssize_t n = f.memory ? static_cast<ssize_t>(read_memory(f)) : read(f.fd, f.buffer, IN_BUFFER_SIZE);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The buffer keeps what it held, so a rewind within it still works.
      if (n < 0) f.error = true;
      f.at_end = true;
      f.pos = f.len;
      return END_OF_INPUT;
    }
    f.buffer_offset += static_cast<long long>(f.len);
    f.len = static_cast<std::size_t>(n);
    f.pos = 1;
    // A regular file that the first read gave whole, as large as it was
    // when opened, needs no further read to show its end: the bytes in hand
    // are the file as it was read.
    if (f.buffer_offset == 0 && f.size_at_open > 0 && n == f.size_at_open) f.at_end = true;
    return f.buffer[0];
  }
}

bool in_rewind(InFile& f) {
  if (f.fd < 0 && !f.memory) return false;
  if (f.buffer_offset == 0) {
    // The first bytes are still in hand: no seek, and devices rewind too.
    f.pos = 0;
    return true;
  }
  if (!f.memory && lseek(f.fd, 0, SEEK_SET) != 0) return false;
  f.at_end = false;
  f.error = false;
  f.pos = f.len = 0;
  f.buffer_offset = 0;
  return true;
}

void in_close(InFile& f) {
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
  f.memory = nullptr;
  f.at_end = true;
  f.pos = f.len = 0;
}

std::size_t read_fully_at(int fd, long long offset, void* into, std::size_t size, bool& error) {
  auto* to = static_cast<unsigned char*>(into);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, to + got, size - got, static_cast<off_t>(offset + static_cast<long long>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = true;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}
