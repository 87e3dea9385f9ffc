#include "platform/output/host_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/output/pending_output.h"

namespace {

// The permission bits that a plain create gives a new file on this host:
// 0666 less the process's umask, which is read once.
mode_t creation_mode() {
  static const mode_t mode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// The user this run works as and its process number, asked once.
uid_t effective_user() {
  static const uid_t user = geteuid();
  return user;
}

std::uint64_t process_number() {
  static const std::uint64_t pid = static_cast<std::uint64_t>(getpid());
  return pid;
}

// A fresh hidden name: the process, the clock and a counter, in base 32.
void make_temp_name(char (&name)[sizeof HostOutput::temp_name]) {
  static std::uint64_t counter = 0;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  std::uint64_t v = (process_number() << 40) ^ static_cast<std::uint64_t>(ts.tv_nsec) ^
                    (static_cast<std::uint64_t>(ts.tv_sec) << 20) ^ (++counter * 0x9E3779B97F4A7C15ull);
  static const char digits[] = "0123456789abcdefghijklmnopqrstuv";
  std::memcpy(name, ".unvorn-", 8);
  for (int i = 8; i < 20; ++i, v >>= 5) name[i] = digits[v & 31];
  name[20] = '\0';
}

// Renames without replacing: atomically where the file system can, else by
// a hard link, which fails on an existing name just the same.
bool rename_no_replace(int folder, const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  if (linkat(folder, from, folder, to, 0) != 0) return false;
  unlinkat(folder, from, 0);
  return true;
}

}  // namespace

// O_PATH: files are made in the folder through its descriptor (openat and
// friends), which needs search and write permission but no read permission.
int host_folder_open(const char* path) { return open(path, O_PATH | O_DIRECTORY | O_CLOEXEC); }

TargetState host_target_state(int folder_fd, const char* name, int input_fd, HostFileId* id) {
  struct stat st;
  if (fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return TargetState::Absent;
  if (id) {
    id->device = static_cast<unsigned long long>(st.st_dev);
    id->inode = static_cast<unsigned long long>(st.st_ino);
  }
  struct stat in;
  if (input_fd >= 0 && fstat(input_fd, &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino)
    return TargetState::IsInput;
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return TargetState::File;
  return TargetState::Folder;
}

bool host_output_create(HostOutput& out, int folder_fd) {
  HeldSignals held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    make_temp_name(out.temp_name);
    int fd = openat(folder_fd, out.temp_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      out.folder_fd = folder_fd;
      out.pending = true;
      // The owner the new file was given, so a commit that would set the
      // same one need not ask the host to.
      struct stat st;
      out.created_owner = out.created_group = -1;
      if (fstat(fd, &st) == 0) {
        out.id.device = static_cast<unsigned long long>(st.st_dev);
        out.id.inode = static_cast<unsigned long long>(st.st_ino);
        out.created_owner = static_cast<long long>(st.st_uid);
        out.created_group = static_cast<long long>(st.st_gid);
      }
      out_attach(out.stream, fd);
      set_pending_output_at(folder_fd, out.temp_name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void host_output_discard(HostOutput& out) {
  if (!out.pending) return;
  HeldSignals held;
  clear_pending_output();
  if (out.stream.fd >= 0) close(out.stream.fd);
  out.stream.fd = -1;
  out.stream.used = 0;
  unlinkat(out.folder_fd, out.temp_name, 0);
  out.pending = false;
}

CommitResult host_output_commit(HostOutput& out, const char* name, bool replace, const DosStamp* stamp,
                                bool& stamp_set) {
  int fd = out.stream.fd;
  bool ok = out_flush(out.stream);
  if (!ok) errno = out.stream.error_code;
  out.mode_refused = 0;
  if (ok && out.owner >= 0 && (out.owner != out.created_owner || out.group != out.created_group)) {
    int refused = fchown(fd, static_cast<uid_t>(out.owner), static_cast<gid_t>(out.group));
    (void)refused;
  }
  if (ok && fchmod(fd, out.mode >= 0 ? static_cast<mode_t>(out.mode) : creation_mode()) != 0) {
    // A file system that keeps no modes (FAT, some network shares) still
    // holds the restored bytes: they are kept, and the caller warns.
    if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP)
      out.mode_refused = errno;
    else
      ok = false;
  }
  // The stamp goes on last of all writes, so nothing can move it again.
  if (out.time_seconds >= 0) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(out.access_seconds);
    times[0].tv_nsec = out.access_nanoseconds;
    times[1].tv_sec = static_cast<time_t>(out.time_seconds);
    times[1].tv_nsec = out.time_nanoseconds;
    stamp_set = ok && futimens(fd, times) == 0;
  } else {
    stamp_set = ok && stamp && dos_set_file_stamp(fd, *stamp);
  }
  ok = close(fd) == 0 && ok;
  out.stream.fd = -1;
  int saved = errno;
  HeldSignals held;
  if (ok) {
    ok = replace ? renameat(out.folder_fd, out.temp_name, out.folder_fd, name) == 0
                 : rename_no_replace(out.folder_fd, out.temp_name, name);
    saved = errno;
  }
  if (!ok) {
    host_output_discard(out);
    errno = saved;
    return saved == EEXIST ? CommitResult::Exists : CommitResult::Failed;
  }
  clear_pending_output();
  out.pending = false;
  return CommitResult::Done;
}

void host_take_input_mode(HostOutput& out, const struct stat* st) {
  out.mode = -1;
  out.time_seconds = -1;
  out.owner = out.group = -1;
  if (!st || !S_ISREG(st->st_mode)) return;
  out.mode = static_cast<int>(st->st_mode & 0777);
  if (effective_user() == 0) {
    out.owner = static_cast<long long>(st->st_uid);
    out.group = static_cast<long long>(st->st_gid);
  }
}

void host_take_input_mode(HostOutput& out, int fd) {
  struct stat st;
  host_take_input_mode(out, fd >= 0 && fstat(fd, &st) == 0 ? &st : nullptr);
}

void host_take_input_times(HostOutput& out, const struct stat& st) {
  out.time_seconds = static_cast<long long>(st.st_mtim.tv_sec);
  out.time_nanoseconds = st.st_mtim.tv_nsec;
  out.access_seconds = static_cast<long long>(st.st_atim.tv_sec);
  out.access_nanoseconds = st.st_atim.tv_nsec;
}
