#include "platform/output/host_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/output/pending_output.h"
#include "platform/output/unnamed_file.h"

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

// A fresh hidden name: ".unvorn-" and a random part.
void make_temp_name(char (&name)[sizeof HostOutput::temp_name]) {
  char part[13];
  random_name_part(part);
  std::memcpy(name, ".unvorn-", 8);
  std::memcpy(name + 8, part, sizeof part);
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

// An unnamed file over an existing entry: linked under a hidden name (the
// pending file until the rename), closed, then renamed over the entry.
bool replace_by_hidden_link(HostOutput& out, const char* name) {
  std::string hidden;
  if (!unnamed_file_link_hidden(out.stream.fd, out.folder_fd, ".unvorn-", hidden)) return false;
  std::memcpy(out.temp_name, hidden.c_str(), hidden.size() + 1);
  set_pending_output_at(out.folder_fd, out.temp_name);
  const bool closed = close(out.stream.fd) == 0;
  out.stream.fd = -1;
  return closed && renameat(out.folder_fd, out.temp_name, out.folder_fd, name) == 0;
}

// The commit of an unnamed file, its data, mode and times set (`ok` says
// whether all went well): the link is the commit, and where the name is
// taken and `replace` allows, the rename over it.
CommitResult commit_unnamed(HostOutput& out, const char* name, bool replace, bool ok) {
  HeldSignals held;
  int saved = errno;
  bool linked = false;
  if (ok) {
    linked = unnamed_file_link(out.stream.fd, out.folder_fd, name);
    saved = errno;
    if (!linked && replace && saved == EEXIST) {
      ok = replace_by_hidden_link(out, name);
      saved = errno;
    } else {
      ok = linked;
    }
  }
  if (out.stream.fd >= 0) {
    if (!unnamed_file_close(out.stream.fd, linked, out.folder_fd, name, &out.id) && ok) {
      saved = errno;
      ok = false;
    }
    out.stream.fd = -1;
  }
  if (!ok) {
    host_output_discard(out);
    errno = saved;
    return saved == EEXIST ? CommitResult::Exists : CommitResult::Failed;
  }
  clear_pending_output();
  out.temp_name[0] = '\0';
  out.pending = false;
  return CommitResult::Done;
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

bool host_output_create(HostOutput& out, int folder_fd, bool replacing) {
  HeldSignals held;
  const int unnamed = replacing ? -1 : unnamed_file_open(folder_fd, ".");
  out.unnamed = unnamed >= 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = unnamed;
    if (out.unnamed) {
      out.temp_name[0] = '\0';  // nothing in the folder to remove
    } else {
      make_temp_name(out.temp_name);
      fd = openat(folder_fd, out.temp_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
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
      if (!out.unnamed) set_pending_output_at(folder_fd, out.temp_name);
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
  if (out.temp_name[0] != '\0') unlinkat(out.folder_fd, out.temp_name, 0);
  out.temp_name[0] = '\0';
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
  if (out.unnamed) return commit_unnamed(out, name, replace, ok);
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
