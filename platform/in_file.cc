#include "platform/in_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/dos_chars.h"
#include "platform/dos_names.h"
#include "platform/drives.h"
#include "platform/folder_names.h"

namespace {

// Opens a host path for reading if it is a regular file (or, when allowed, a
// character device); -1 otherwise, with `exists` telling whether the path
// names anything at all. What the path names is looked at before it is
// opened: opening a FIFO would release a writer waiting on it, which would
// then lose its data, and opening a device node can act on the device.
// O_NONBLOCK keeps whatever took the file's place since from stalling the
// open, and the kind is checked again on the open descriptor. Reads of a
// regular file ignore O_NONBLOCK, so it is cleared only for a device.
int open_readable(const std::string& path, bool allow_device, struct stat& st, bool& exists) {
  exists = stat(path.c_str(), &st) == 0;
  if (!exists) return -1;
  const auto openable = [allow_device](const struct stat& s) {
    return S_ISREG(s.st_mode) || (allow_device && S_ISCHR(s.st_mode));
  };
  if (!openable(st)) return -1;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  bool ok = fstat(fd, &st) == 0 && openable(st);
  if (ok && S_ISCHR(st.st_mode)) {
    int flags = fcntl(fd, F_GETFL);
    ok = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
  }
  if (!ok) {
    close(fd);
    return -1;
  }
  return fd;
}

// The host device behind a DOS device name, or nullptr.
const char* device_path(std::string_view name) {
  if (equals_ignoring_case(name, "CON:")) return "/dev/tty";
  if (equals_ignoring_case(name, "AUX:")) return "/dev/ttyS0";
  if (equals_ignoring_case(name, "PRN:")) return "/dev/lp0";
  return nullptr;
}

OpenHook g_open_hook = nullptr;
int g_open_count = 0;

int open_by_rules(const char* name, NameRules rules, struct stat& st) {
  std::string_view n(name);
  bool lister = rules == NameRules::Lister;
  if (lister) {
    bool exists;
    if (const char* device = device_path(n)) return open_readable(device, true, st, exists);
  }
  std::string directory;
  std::string_view rest;
  if (!locate_on_drive(n, directory, rest)) return -1;

  // The exact name in the drive's directory; for the lister a name without a
  // drive prefix is also taken as a host path (which for drive A is the same).
  std::string exact;
  if (lister && !has_drive_prefix(n)) exact = std::string(n);
  else if (rest.find('/') == std::string_view::npos) exact = directory + "/" + std::string(rest);
  bool exists = false;
  if (!exact.empty()) {
    int fd = open_readable(exact, false, st, exists);
    // A name that exists as spelled is the answer, opened or not: another
    // spelling never stands in for a file that may not be read, nor for a
    // directory or special file.
    if (fd >= 0 || exists) return fd;
  }

  // Then the DOS lookup: 8.3 cut, upper case, first entry in search order.
  FcbName wanted;
  if (!dos_lookup_name(rest, wanted)) return -1;
  std::string host_name;
  if (find_dos_entry_rechecked(directory, wanted, host_name))
    return open_readable(directory + "/" + host_name, false, st, exists);
  return -1;
}

}  // namespace

void set_open_hook(OpenHook hook) {
  g_open_hook = hook;
  g_open_count = 0;
}

bool in_open(InFile& f, const char* name, NameRules rules) {
  if (g_open_hook) g_open_hook(++g_open_count);
  struct stat st;
  f.fd = open_by_rules(name, rules, st);
  f.at_end = f.fd < 0;
  f.error = false;
  f.pos = f.len = 0;
  f.buffer_offset = 0;
  const bool regular = f.fd >= 0 && S_ISREG(st.st_mode);
  f.size_at_open = regular ? static_cast<long long>(st.st_size) : -1;
  f.device = regular ? static_cast<unsigned long long>(st.st_dev) : 0;
  f.inode = regular ? static_cast<unsigned long long>(st.st_ino) : 0;
  f.mode = regular ? static_cast<unsigned>(st.st_mode) : 0;
  f.memory = nullptr;
  return f.fd >= 0;
}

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
