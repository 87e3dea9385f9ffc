#include "platform/output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dos/folder_names.h"
#include "platform/output/pending_output.h"
#include "platform/output/protected_files.h"
#include "platform/output/unnamed_file.h"

namespace {

// The commit of an unnamed file, its data and mode set (`ok` says whether
// all went well), signals held: linked under its name where that is free
// (the commit itself), else under a hidden name that the rename after it
// moves over the existing file. Closes the file either way. `own` is the
// file's identity where it is known.
bool commit_unnamed(OutputFile& out, bool ok, const HostFileId* own) {
  const char* path = out.target.path.c_str();
  bool linked = false;
  if (ok && !out.target.exists) {
    linked = unnamed_file_link(out.stream.fd, AT_FDCWD, path);
    ok = linked || errno == EEXIST;  // the name turned up meanwhile: replaced as any other
  }
  if (ok && !linked) {
    ok = unnamed_file_link_hidden(out.stream.fd, AT_FDCWD, out.target.directory + "/.vorn-", out.temp_path);
    if (ok) set_pending_output(out.temp_path);
  }
  return unnamed_file_close(out.stream.fd, linked, AT_FDCWD, path, own) && ok;
}

}  // namespace

TargetCheck output_create(OutputFile& out, const char* name, const InFile* input) {
  // What the input's open saw of it, so the target checks need not ask again.
  struct stat in = {};
  const bool have_input = input && in_size(*input) >= 0;
  if (have_input) {
    in.st_dev = static_cast<dev_t>(input->device);
    in.st_ino = static_cast<ino_t>(input->inode);
    in.st_mode = static_cast<mode_t>(input->mode);
  }
  TargetCheck check = find_output_target(name, have_input ? &in : nullptr, out.target);
  if (check != TargetCheck::Usable) return check;
  // A squeezed copy gives no one more access than its input has.
  out.finished_mode = have_input ? static_cast<int>(in.st_mode & 0666) : 0600;

  HeldSignals held;
  out.temp_path.clear();
  // An unnamed file changes nothing in the folder until its commit, so the
  // names the lookups have read stay good without a look at the folder. An
  // existing output is replaced by a named temporary renamed over it, which
  // costs the folder less than an unnamed file linked beside it and renamed.
  int fd = out.target.exists ? -1 : unnamed_file_open(AT_FDCWD, out.target.directory.c_str());
  out.unnamed = fd >= 0;
  if (!out.unnamed) {
    std::string temp = out.target.directory + "/.vorn-XXXXXX";
    const bool names_current = names_current_before_change(out.target.directory);
    fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return TargetCheck::Refused;
    note_own_change(out.target.directory, names_current);
    out.temp_path = temp;
    set_pending_output(temp);
  }
  out_attach(out.stream, fd);
  return TargetCheck::Usable;
}

void output_discard(OutputFile& out) {
  HeldSignals held;
  if (out.stream.fd >= 0) close(out.stream.fd);
  out.stream.fd = -1;
  out.stream.used = 0;
  if (!out.temp_path.empty()) unlink(out.temp_path.c_str());
  out.temp_path.clear();
  clear_pending_output();
}

bool output_finish_data(OutputFile& out, const DosStamp* stamp, bool& stamp_set) {
  if (!out_flush(out.stream)) return false;
  stamp_set = stamp == nullptr || dos_set_file_stamp(out.stream.fd, *stamp);
  return true;
}

bool output_commit(OutputFile& out) {
  bool ok = out_flush(out.stream);
  const OutputTarget& t = out.target;
  if (t.keep_owner) {
    // Best effort: a file system that refuses the owner still gets the data.
    int refused = fchown(out.stream.fd, t.owner, t.group);
    (void)refused;
  }
  HostFileId own;
  const bool known = host_descriptor_id(out.stream.fd, own);
  if (known) note_written_this_run(own);
  out.mode_refused = 0;
  if (fchmod(out.stream.fd, static_cast<mode_t>(out.finished_mode)) != 0) {
    // A file system that keeps no modes (FAT, some network shares) still
    // holds the squeezed file: it is kept, and the caller says so.
    if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP)
      out.mode_refused = errno;
    else
      ok = false;
  }
  HeldSignals held;
  const bool names_current = names_current_before_change(t.directory);
  if (out.unnamed)
    ok = commit_unnamed(out, ok, known ? &own : nullptr);
  else
    ok = close(out.stream.fd) == 0 && ok;
  out.stream.fd = -1;
  if (ok && !out.temp_path.empty()) ok = rename(out.temp_path.c_str(), t.path.c_str()) == 0;
  if (!ok) {
    output_discard(out);
    return false;
  }
  out.temp_path.clear();
  clear_pending_output();
  std::size_t slash = t.path.rfind('/');
  const std::string directory = t.path.substr(0, slash), name = t.path.substr(slash + 1);
  note_entry_added(directory, name, names_current);
  return true;
}
