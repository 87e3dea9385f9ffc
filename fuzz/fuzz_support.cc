/*
 * Puts fuzz inputs into short-lived files and lets descriptors be reused between runs. Bytes go to
 * a uniquely named file whose path alone is returned, so the caller opens it again and then
 * removes the name. A failed create, write, seek or read aborts instead of returning an error.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/process/process.h"
#include "platform/streams/out_stream.h"

namespace {

// /dev/shm when it exists: the targets open files thousands of times a second.
const std::string& scratch_folder() {
  static const std::string folder = [] {
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
      return std::string("/dev/shm");
    // An empty TMPDIR counts as unset.
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp");
  }();
  return folder;
}

void write_all(int fd, const std::uint8_t* data, std::size_t size) {
  // A write may take only part of the bytes; with size 0 the loop never touches data, which may
  // then be null.
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) fail_loudly("cannot write a scratch file");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string write_scratch_file(const std::uint8_t* data, std::size_t size) {
  std::string path = scratch_folder() + "/vorn-fuzz-XXXXXX";
  // mkstemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) fail_loudly("cannot create a scratch file");
  write_all(fd, data, size);
  close(fd);
  return std::string(name.data());
}

void remove_scratch_file(const std::string& path) { unlink(path.c_str()); }

int anonymous_file() {
  std::string path = write_scratch_file(nullptr, 0);
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  // Removed before the check, so a failed open leaves no file either.
  remove_scratch_file(path);
  if (fd < 0) fail_loudly("cannot open a scratch file");
  return fd;
}

std::string read_all(int fd) {
  std::string bytes;
  char chunk[65536];
  if (lseek(fd, 0, SEEK_SET) != 0) fail_loudly("cannot seek a scratch file");
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) fail_loudly("cannot read a scratch file");
    if (n == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

void empty_file(int fd) {
  // Truncating does not move the position; without the seek, the next write would leave a gap of
  // zeros before it.
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) fail_loudly("cannot empty a scratch file");
}

void discard_standard_streams() {
  // Opened once and shared by both streams on every call.
  static const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) fail_loudly("cannot open /dev/null");
  out_attach(standard_output(), null_fd);
  out_attach(standard_error(), null_fd);
}

void fail_loudly(const char* what) {
  std::fprintf(stderr, "\n*** fuzz target: %s\n", what);
  std::fflush(stderr);
  std::abort();
}
