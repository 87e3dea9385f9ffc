#include "platform/output/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"
#include "platform/dos/folder_names.h"
#include "platform/output/protected_files.h"

namespace {

// The host path that a DOS output name replaces: the name as spelled when
// it exists, else the entry the rules above find, else the name as spelled
// (`found` false: nothing is replaced). `seen` tells whether `st` holds the
// entry as the exact name's lstat found it.
std::string target_path(const std::string& directory, std::string_view name, bool& found, struct stat& st, bool& seen) {
  std::string exact = directory + "/" + std::string(name);
  found = true;
  seen = lstat(exact.c_str(), &st) == 0;
  if (seen) return exact;
  std::string host_name;
  if (is_valid_dos_name(name)) {
    FcbName wanted;
    if (dos_lookup_name(name, wanted) && find_dos_entry(directory, wanted, host_name))
      return directory + "/" + host_name;
  } else {
    if (find_entry_ignoring_case(directory, name, host_name)) return directory + "/" + host_name;
  }
  found = false;
  return exact;
}

// The user and group this run works as, asked once.
uid_t effective_user() {
  static const uid_t user = geteuid();
  return user;
}
gid_t effective_group() {
  static const gid_t group = getegid();
  return group;
}

// In a sticky folder only the owner of an entry, the folder's owner and root
// may rename over it; anyone else would squeeze the whole file only to have
// the rename refused.
// `entry` is the entry's lstat where it was taken already, else nullptr.
bool sticky_folder_forbids(const std::string& directory, const std::string& path, const struct stat* entry) {
  struct stat dir_st, entry_st;
  if (stat(directory.c_str(), &dir_st) != 0 || !(dir_st.st_mode & S_ISVTX)) return false;
  if (entry)
    entry_st = *entry;
  else if (lstat(path.c_str(), &entry_st) != 0)
    return false;
  uid_t me = effective_user();
  return me != 0 && entry_st.st_uid != me && dir_st.st_uid != me;
}

}  // namespace

TargetCheck find_output_target(const char* name, const struct stat* input, OutputTarget& target) {
  std::string_view n(name);
  int drive = drive_of_name(n);
  if (drive < 0 || !drive_directory(drive, target.directory)) return TargetCheck::Refused;
  std::string_view rest = has_drive_prefix(n) ? n.substr(2) : n;
  if (rest.empty() || rest.find('/') != std::string_view::npos) return TargetCheck::Refused;

  bool found, seen;
  struct stat entry;
  target.path = target_path(target.directory, rest, found, entry, seen);
  target.keep_owner = false;
  target.exists = found;
  if (!found) return TargetCheck::Usable;
  // An entry that is no link is itself what a stat would find.
  const bool direct = seen && !S_ISLNK(entry.st_mode);
  struct stat st;
  if (direct)
    st = entry;
  else if (stat(target.path.c_str(), &st) != 0)
    return TargetCheck::Usable;
  if (!S_ISREG(st.st_mode)) return TargetCheck::Refused;  // never replace a directory or device
  HostFileId id;
  id.device = static_cast<unsigned long long>(st.st_dev);
  id.inode = static_cast<unsigned long long>(st.st_ino);
  if (was_written_this_run(id)) return TargetCheck::WrittenThisRun;
  if (input && input->st_dev == st.st_dev && input->st_ino == st.st_ino)
    return TargetCheck::Refused;  // replacing the input would lose it
  if (access(target.path.c_str(), W_OK) != 0) return TargetCheck::Refused;
  if (sticky_folder_forbids(target.directory, target.path, seen ? &entry : nullptr)) return TargetCheck::Refused;
  if (effective_user() == 0 && (st.st_uid != 0 || st.st_gid != effective_group())) {
    target.keep_owner = true;
    target.owner = st.st_uid;
    target.group = st.st_gid;
  }
  return TargetCheck::Usable;
}
