// The DOS names of host directories, read once and indexed by DOS name
// while a directory stays unchanged.
#include "platform/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace {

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

// One directory's names, valid while the directory has the same device,
// inode, modification time and change time. The change time cannot be set
// back by hand, so a directory whose time was restored after a change (as
// archivers do), or a new one on a reused inode, is not taken for the old.
struct DirectoryIndex {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec mtime = {};
  struct timespec ctime = {};
  // Read in the clock tick of its last change: a change later in that tick
  // would keep the same time, so the names are read again before use.
  bool racy = false;
  unsigned long last_use = 0;
  std::unordered_map<FcbName, std::vector<Spelling>, FcbNameHash> names;
  std::shared_ptr<const DosView> view;  // made on the first search, dropped when the names change
};

// A few directories stay indexed, so a run whose inputs and outputs lie on
// different drives reads each of them once.
constexpr std::size_t KEPT_DIRECTORIES = 4;

struct IndexCache {
  std::array<std::unique_ptr<DirectoryIndex>, KEPT_DIRECTORIES> slots;
  unsigned long uses = 0;
  long reads = 0;
};

IndexCache& index_cache() {
  static IndexCache cache;
  return cache;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool earlier(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The clock that file systems stamp changes with, to the same tick.
struct timespec change_clock() {
  struct timespec now = {};
#ifdef CLOCK_REALTIME_COARSE
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
  clock_gettime(CLOCK_REALTIME, &now);
  now.tv_nsec = 0;  // a whole second is the coarsest tick to allow for
#endif
  return now;
}

// Whether a directory entry can be in the view, and as what. The directory
// read gives the type where the file system records it; otherwise the
// entry itself is looked at.
bool entry_kind(const std::string& directory, const dirent& entry, EntryKind& kind) {
  switch (entry.d_type) {
    case DT_REG:
      kind = EntryKind::File;
      return true;
    case DT_LNK:
      kind = EntryKind::Link;
      return true;
    case DT_UNKNOWN:
      break;
    default:
      return false;
  }
  struct stat st;
  if (lstat((directory + "/" + entry.d_name).c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) kind = EntryKind::File;
  else if (S_ISLNK(st.st_mode)) kind = EntryKind::Link;
  else return false;
  return true;
}

bool read_names(const std::string& directory, const struct stat& st, DirectoryIndex& index) {
  const struct timespec read_start = change_clock();
  DIR* d = opendir(directory.c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    if (!is_valid_dos_name(e->d_name)) continue;  // also drops ".", ".." and hidden names
    EntryKind kind;
    if (entry_kind(directory, *e, kind)) index.names[fcb_name_of(e->d_name)].push_back({e->d_name, kind});
  }
  closedir(d);
  index.device = st.st_dev;
  index.inode = st.st_ino;
  index.mtime = st.st_mtim;
  index.ctime = st.st_ctim;
  index.racy = !earlier(st.st_mtim, read_start) || !earlier(st.st_ctim, read_start);
  ++index_cache().reads;
  return true;
}

bool still_current(const DirectoryIndex& index, const struct stat& st) {
  return !index.racy && same_time(index.mtime, st.st_mtim) && same_time(index.ctime, st.st_ctim);
}

std::unique_ptr<DirectoryIndex>* kept_slot(const struct stat& st) {
  for (auto& slot : index_cache().slots)
    if (slot && slot->device == st.st_dev && slot->inode == st.st_ino) return &slot;
  return nullptr;
}

// The slot a newly read directory takes: a free one, else the one used least lately.
std::unique_ptr<DirectoryIndex>& free_slot() {
  auto& slots = index_cache().slots;
  auto oldest = slots.begin();
  for (auto it = slots.begin(); it != slots.end(); ++it) {
    if (!*it) return *it;
    if ((*it)->last_use < (*oldest)->last_use) oldest = it;
  }
  return *oldest;
}

// The names of a directory as they are now; nullptr when it cannot be read.
DirectoryIndex* index_of(const std::string& directory) {
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) return nullptr;
  std::unique_ptr<DirectoryIndex>* slot = kept_slot(st);
  if (!slot || !still_current(**slot, st)) {
    auto fresh = std::make_unique<DirectoryIndex>();
    if (!read_names(directory, st, *fresh)) {
      if (slot) slot->reset();  // nothing stale stays behind
      return nullptr;
    }
    if (!slot) slot = &free_slot();
    *slot = std::move(fresh);
  }
  (*slot)->last_use = ++index_cache().uses;
  return slot->get();
}

bool leads_to_file(const std::string& directory, const Spelling& spelling) {
  if (spelling.kind == EntryKind::File) return true;
  struct stat st;
  return stat((directory + "/" + spelling.host_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Of the host spellings of one DOS name, the one that DOS sees: the
// smallest that is a regular file, so the view is the same on every run.
const Spelling* standing_spelling(const std::string& directory, const std::vector<Spelling>& spellings) {
  const Spelling* best = nullptr;
  for (const Spelling& s : spellings)
    if ((!best || s.host_name < best->host_name) && leads_to_file(directory, s)) best = &s;
  return best;
}

std::shared_ptr<const DosView> make_view(const std::string& directory, const DirectoryIndex& index) {
  auto view = std::make_shared<DosView>();
  view->reserve(index.names.size());
  for (const auto& [fcb_name, spellings] : index.names)
    if (const Spelling* s = standing_spelling(directory, spellings))
      view->push_back({fcb_name, fcb_text(fcb_name), s->host_name});
  std::sort(view->begin(), view->end(), [](const DosEntry& a, const DosEntry& b) { return a.text < b.text; });
  return view;
}

}  // namespace

bool find_dos_entry(const std::string& directory, const FcbName& wanted, std::string& host_name) {
  const DirectoryIndex* index = index_of(directory);
  if (!index) return false;
  auto found = index->names.find(wanted);
  if (found == index->names.end()) return false;
  const Spelling* s = standing_spelling(directory, found->second);
  if (!s) return false;
  host_name = s->host_name;
  return true;
}

void note_entry_added(const std::string& directory, const std::string& name) {
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) return;
  std::unique_ptr<DirectoryIndex>* slot = kept_slot(st);
  if (!slot) return;
  DirectoryIndex* index = slot->get();
  if (is_valid_dos_name(name)) {
    auto& spellings = index->names[fcb_name_of(name)];
    auto same = std::find_if(spellings.begin(), spellings.end(),
                             [&](const Spelling& s) { return s.host_name == name; });
    if (same == spellings.end()) {
      spellings.push_back({name, EntryKind::File});
      index->view.reset();
    } else if (same->kind != EntryKind::File) {
      same->kind = EntryKind::File;  // the new file took the place of a link
      index->view.reset();
    }
  }
  // The change is this program's own and is now in the names.
  index->mtime = st.st_mtim;
  index->ctime = st.st_ctim;
  index->racy = false;
}

std::shared_ptr<const DosView> dos_directory_view(const std::string& directory) {
  DirectoryIndex* index = index_of(directory);
  if (!index) return std::make_shared<const DosView>();
  if (!index->view) index->view = make_view(directory, *index);
  return index->view;
}

long dos_directory_reads() { return index_cache().reads; }
