#include "platform/process/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/output/pending_output.h"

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

void secure_standard_descriptors() {
  // Checked in order, so the lowest free descriptor that open() hands out is
  // always the closed one being filled.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened != fd) _exit(1);
    mark_closed_at_start(fd);
  }
}

void mark_closed_at_start(int fd) {
  if (fd >= 1 && fd <= 2) g_closed_at_start[fd] = true;
}

OutStream& standard_output() { return ready(g_standard_output, g_standard_output_ready, 1); }
OutStream& standard_error() { return ready(g_standard_error, g_standard_error_ready, 2); }

void program_exit(int status) {
  remove_pending_output();
  out_flush(standard_output());
  out_flush(standard_error());
  std::exit(status);
}

HostRequest host_request(int argc, char** argv) {
  if (argc != 2) return HostRequest::None;
  if (std::strcmp(argv[1], "--help") == 0) return HostRequest::Help;
  if (std::strcmp(argv[1], "--version") == 0) return HostRequest::Version;
  return HostRequest::None;
}

void answer_host_request(HostRequest request, std::string_view name, std::string_view version, std::string_view usage,
                         std::string_view details) {
  // The host's texts, not the DOS stream's: LF ends their lines, as it stands.
  OutStream& out = standard_output();
  auto put = [&](std::string_view text) { out_put_bytes(out, text.data(), text.size()); };
  if (request == HostRequest::Help) {
    put(usage);
    put(details);
  } else {
    put(name);
    put(" ");
    put(version);
    put("\n");
  }
}

int host_open_input(const char* path, struct stat* seen) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    errno = err;
    return -1;
  }
  if (seen) *seen = st;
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
  if (fd >= 0) close(fd);
}

bool standard_error_is_terminal() { return isatty(2) == 1; }

bool standard_output_is_terminal() { return isatty(1) == 1; }

bool is_standard_output_file(int fd) {
  struct stat in, out;
  if (fstat(fd, &in) != 0 || fstat(1, &out) != 0) return false;
  return S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}
