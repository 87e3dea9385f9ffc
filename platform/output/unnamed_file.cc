/*
 * Creates a file without a name, links it under a given or random hidden name, and closes it, in
 * that order. The first open tests whether /proc links work, and linking remembers a refused
 * direct link; both answers sit in globals that set_unnamed_support resets.
 */
#include "platform/output/unnamed_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

UnnamedSupport g_support = UnnamedSupport::Host;

// Whether /proc's descriptor links lead to this process's open files:
// asked of the first unnamed file, kept for the run.
enum class FdLinks { Unknown, Work, Missing };
FdLinks g_fd_links = FdLinks::Unknown;

// Whether the host links a descriptor directly (AT_EMPTY_PATH), a little
// cheaper than through /proc: a privilege on older kernels, so the first
// refusal sends the rest of the run through /proc.
bool g_direct_links_refused = false;

// "/proc/self/fd/N" for a descriptor, in a fixed buffer.
struct FdLinkPath {
  // The prefix takes 14 characters, an int at most 11 and the terminator one: 26 in all, so the
  // text is never cut.
  char text[32];
  explicit FdLinkPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
};

bool fd_links_work(int fd) {
  if (g_support == UnnamedSupport::NoLinkLater) return false;
  if (g_fd_links == FdLinks::Unknown) {
    struct stat direct, linked;
    // stat follows the /proc link, so equal device and inode show that it reaches this very file.
    const bool same = fstat(fd, &direct) == 0 && stat(FdLinkPath(fd).text, &linked) == 0 &&
                      direct.st_dev == linked.st_dev && direct.st_ino == linked.st_ino;
    g_fd_links = same ? FdLinks::Work : FdLinks::Missing;
  }
  return g_fd_links == FdLinks::Work;
}

}  // namespace

void set_unnamed_support(UnnamedSupport support) {
  g_support = support;
  g_fd_links = FdLinks::Unknown;
  g_direct_links_refused = support == UnnamedSupport::FdLinksOnly;
}

int unnamed_file_open(int folder, const char* path) {
#ifdef O_TMPFILE
  if (g_support == UnnamedSupport::NoCreate) return -1;
  int fd = openat(folder, path, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (!fd_links_work(fd)) {
    close(fd);
    return -1;
  }
  return fd;
#else
  (void)folder;
  (void)path;
  return -1;
#endif
}

bool unnamed_file_link(int fd, int folder, const char* name) {
  if (!g_direct_links_refused) {
    if (linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return true;
    // These errors can come from the direct form itself, so /proc gets a try; others, such as
    // EEXIST, are answered at once.
    if (errno != EPERM && errno != ENOENT && errno != EINVAL) return false;
    g_direct_links_refused = true;
  }
  // Without AT_SYMLINK_FOLLOW, linkat would act on the /proc symbolic link and not on the open
  // file.
  return linkat(AT_FDCWD, FdLinkPath(fd).text, folder, name, AT_SYMLINK_FOLLOW) == 0;
}

void random_name_part(char (&out)[13]) {
  static std::uint64_t counter = 0;
  static const std::uint64_t pid = static_cast<std::uint64_t>(getpid());
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  std::uint64_t v = (pid << 40) ^ static_cast<std::uint64_t>(ts.tv_nsec) ^
                    (static_cast<std::uint64_t>(ts.tv_sec) << 20) ^ (++counter * 0x9E3779B97F4A7C15ull);
  static const char digits[] = "0123456789abcdefghijklmnopqrstuv";
  // Each digit takes the low five bits: v = 42 gives 'a' (42 & 31 = 10), then '1'. Twelve digits
  // use 60 bits; the top four are dropped.
  for (int i = 0; i < 12; ++i, v >>= 5) out[i] = digits[v & 31];
  out[12] = '\0';
}

bool unnamed_file_link_hidden(int fd, int folder, const std::string& prefix, std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char part[13];
    random_name_part(part);
    path = prefix + part;
    if (unnamed_file_link(fd, folder, path.c_str())) return true;
    // Only a taken name is worth another random part; after 100 tries errno is still EEXIST.
    if (errno != EEXIST) return false;
  }
  return false;
}

bool unnamed_file_close(int fd, bool linked, int folder, const char* name, const HostFileId* own) {
  if (close(fd) == 0) return true;
  // The calls below may overwrite errno, and the caller is promised the close's.
  const int saved = errno;
  struct stat st;
  if (linked && own && fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      static_cast<unsigned long long>(st.st_dev) == own->device &&
      static_cast<unsigned long long>(st.st_ino) == own->inode)
    unlinkat(folder, name, 0);
  errno = saved;
  return false;
}
