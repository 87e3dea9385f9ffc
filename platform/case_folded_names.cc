/*
 * Answers lookups from one program-wide index that holds a single directory, keyed by upper-cased
 * name. A lookup stats the directory first and reads it again only when the path, device, inode or
 * modification time differs from what is stored. Asking about another directory replaces the
 * index. Noting an entry adds that one name and stores the new time, which spares a full read.
 */
#include "platform/case_folded_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <unordered_map>

#include "platform/dos_chars.h"

namespace {

std::string folded(std::string_view name) {
  std::string f(name);
  for (char& c : f) c = dos_upper(c);
  return f;
}

// One directory's names by their upper-case form, kept while the
// directory's identity and modification time stay the same.
struct FoldedIndex {
  bool valid = false;
  std::string directory;
  dev_t device;
  ino_t inode;
  struct timespec mtime;
  std::unordered_map<std::string, std::string> names;  // upper case -> smallest host spelling
};

FoldedIndex& folded_index() {
  static FoldedIndex index;
  return index;
}

void add_name(FoldedIndex& index, const std::string& name) {
  auto [it, added] = index.names.emplace(folded(name), name);
  // emplace leaves an existing key alone, so the smaller spelling is put in here: "readme" and
  // "Readme" share the key README, and "Readme" stays because 'R' sorts before 'r'.
  if (!added && name < it->second) it->second = name;
}

bool is_current(const FoldedIndex& index, const std::string& directory, const struct stat& st) {
  return index.valid && index.directory == directory && index.device == st.st_dev && index.inode == st.st_ino &&
         index.mtime.tv_sec == st.st_mtim.tv_sec && index.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

void remember_state(FoldedIndex& index, const std::string& directory, const struct stat& st) {
  index.directory = directory;
  index.device = st.st_dev;
  index.inode = st.st_ino;
  index.mtime = st.st_mtim;
  index.valid = true;
}

}  // namespace

bool find_entry_ignoring_case(const std::string& directory, std::string_view name, std::string& host_name) {
  FoldedIndex& index = folded_index();
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) return false;
  if (!is_current(index, directory, st)) {
    // Dropped before opendir, so a failed open cannot leave old or partial names marked as
    // current.
    index.valid = false;
    index.names.clear();
    DIR* d = opendir(directory.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
      std::string_view entry(e->d_name);
      if (entry != "." && entry != "..") add_name(index, e->d_name);
    }
    closedir(d);
    // st dates from before the read: an entry added meanwhile that moves the directory's time on
    // makes the next lookup read again.
    remember_state(index, directory, st);
  }
  auto it = index.names.find(folded(name));
  if (it == index.names.end()) return false;
  host_name = it->second;
  return true;
}

void note_case_folded_entry(const std::string& directory, const std::string& name) {
  FoldedIndex& index = folded_index();
  struct stat st;
  if (!index.valid || index.directory != directory || stat(directory.c_str(), &st) != 0) {
    index.valid = false;
    return;
  }
  add_name(index, name);
  remember_state(index, directory, st);
}
