/*
 * Remembers the inputs and finished outputs of a run as two sets of device and inode pairs that
 * live as long as the process. A path or descriptor is first turned into an id, which is then
 * recorded or looked up, so two hard links to one file count as the same file.
 */
#include "platform/output/protected_files.h"

#include <sys/stat.h>

#include <set>

namespace {

struct RunFiles {
  std::set<HostFileId> inputs;
  std::set<HostFileId> written;
};

// Built on the first call, so the sets exist however early a caller asks.
RunFiles& run_files() {
  static RunFiles files;
  return files;
}

HostFileId id_of(const struct stat& st) {
  HostFileId id;
  id.device = static_cast<unsigned long long>(st.st_dev);
  id.inode = static_cast<unsigned long long>(st.st_ino);
  return id;
}

}  // namespace

bool host_path_id(const char* path, HostFileId& id) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  id = id_of(st);
  return true;
}

bool host_descriptor_id(int fd, HostFileId& id) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  id = id_of(st);
  return true;
}

void protect_input(const HostFileId& id) { run_files().inputs.insert(id); }

bool is_input_of_run(const HostFileId& id) { return run_files().inputs.count(id) != 0; }

void note_written_this_run(const HostFileId& id) { run_files().written.insert(id); }

void note_written_this_run(int fd) {
  HostFileId id;
  if (host_descriptor_id(fd, id)) note_written_this_run(id);
}

bool was_written_this_run(const HostFileId& id) { return run_files().written.count(id) != 0; }

void forget_written_this_run() { run_files().written.clear(); }
