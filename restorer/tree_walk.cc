/*
 * Walks a tree by recursion into one shared vector: a folder's names are read whole and sorted by
 * byte value before being looked up, and a failure becomes an entry while the walk goes on
 * elsewhere.
 */
#include "restorer/tree_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace {

// Closes the folder stream however the walk leaves it.
struct FolderStream {
  explicit FolderStream(const char* path) : dir(opendir(path)) {}
  ~FolderStream() {
    if (dir) closedir(dir);
  }
  FolderStream(const FolderStream&) = delete;
  FolderStream& operator=(const FolderStream&) = delete;
  DIR* dir;
};

// "/" and "a" give "/a"; "d" and "a" give "d/a".
std::string below(const std::string& folder, const std::string& name) {
  return folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + name;
}

void walk(const std::string& folder, std::vector<WalkedEntry>& entries) {
  std::vector<std::string> names;
  {
    // Closed before the recursion below, so depth does not pile up open folders.
    FolderStream stream(folder.c_str());
    if (!stream.dir) {
      entries.push_back({WalkedKind::Failed, folder, errno});
      return;
    }
    // readdir returns null at the end and on failure alike; only a cleared errno tells them apart.
    errno = 0;
    while (const dirent* e = readdir(stream.dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
      errno = 0;
    }
    if (errno != 0) {
      entries.push_back({WalkedKind::Failed, folder, errno});
      return;
    }
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = below(folder, name);
    struct stat st;
    // Not stat: a link to a folder must not be entered, or it could loop.
    if (lstat(path.c_str(), &st) != 0) {
      entries.push_back({WalkedKind::Failed, path, errno});
    } else if (S_ISDIR(st.st_mode)) {
      walk(path, entries);
    } else {
      entries.push_back({S_ISREG(st.st_mode) ? WalkedKind::File : WalkedKind::Skipped, path});
    }
  }
}

}  // namespace

std::vector<WalkedEntry> walk_tree(const std::string& folder) {
  std::vector<WalkedEntry> entries;
  walk(folder, entries);
  return entries;
}
