// The one record kept of a folder's names, that both the DOS lookup and the
// case-blind lookup read from; only the folder lookups use it.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/folder_names.h"

// The entries a DOS view can hold.
enum class EntryKind : unsigned char {
  File,  // a regular file
  Link,  // a symbolic link: it counts while it leads to a regular file
};

struct Spelling {
  std::string host_name;
  EntryKind kind;
};

struct FcbNameHash {
  std::size_t operator()(const FcbName& name) const noexcept {
    return std::hash<std::string_view>{}(std::string_view(name.data(), name.size()));
  }
};

// Upper-case whole name -> the smallest host spelling of it.
using FoldedNames = std::unordered_map<std::string, std::string>;

// One folder's names, valid while the folder has the same device, inode,
// modification time and change time. The change time cannot be set back by
// hand, so a folder whose time was restored after a change (as archivers
// do), or a new one on a reused inode, is not taken for the old.
struct FolderRecord {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec mtime = {};
  struct timespec ctime = {};
  // Read in the clock tick of its last change: a change later in that tick
  // would keep the same time, so the names are read again before use.
  bool racy = false;
  // The times were taken over after this program's own changes rather than
  // read with the names: another program's change in the same moment could
  // hide behind them, so a name missing from these is looked for anew.
  bool adopted = false;
  unsigned long last_use = 0;
  // The regular files and links with DOS names, by DOS name.
  std::unordered_map<FcbName, std::vector<Spelling>, FcbNameHash> names;
  // Every other entry but "." and "..": the case-blind lookup needs them.
  std::vector<std::string> other_names;
  // Made on first use, dropped or kept up to date when the names change.
  std::shared_ptr<const DosView> view;
  std::unique_ptr<FoldedNames> folded;
};

// The record of a folder as it is now; nullptr when it cannot be read.
FolderRecord* folder_record(const std::string& directory);

// Drops a folder's names when their times were taken over after this
// program's own changes (`adopted`); true when it did.
bool forget_adopted_names(const std::string& directory);
