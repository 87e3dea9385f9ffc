#include "platform/dos/dos_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"
#include "platform/dos/folder_names.h"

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
  if (lister && !has_drive_prefix(n))
    exact = std::string(n);
  else if (rest.find('/') == std::string_view::npos)
    exact = directory + "/" + std::string(rest);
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
  in_open_descriptor(f, open_by_rules(name, rules, st));
  // What the open saw of a regular file, so nothing needs to ask again.
  if (f.fd >= 0 && S_ISREG(st.st_mode)) {
    f.size_at_open = static_cast<long long>(st.st_size);
    f.device = static_cast<unsigned long long>(st.st_dev);
    f.inode = static_cast<unsigned long long>(st.st_ino);
    f.mode = static_cast<unsigned>(st.st_mode);
  }
  return f.fd >= 0;
}
