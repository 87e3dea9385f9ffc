// A few folders' names, read once and kept while each folder stays
// unchanged, and the case-blind lookup over them.
#include "platform/dos/folder_record.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <new>

#include "platform/dos/dos_names.h"

namespace {

// A few folders stay recorded, so a run whose inputs and outputs lie on
// different drives reads each of them once.
constexpr std::size_t KEPT_DIRECTORIES = 4;

struct RecordCache {
  std::array<std::unique_ptr<FolderRecord>, KEPT_DIRECTORIES> slots;
  unsigned long uses = 0;
  long reads = 0;
};

RecordCache& record_cache() {
  static RecordCache cache;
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

// Whether a directory entry can be in the DOS view, and as what. The
// directory read gives the type where the file system records it;
// otherwise the entry itself is looked at.
bool entry_kind(const std::string& directory, const dirent& entry, EntryKind& kind) {
  switch (entry.d_type) {
    case DT_REG: kind = EntryKind::File; return true;
    case DT_LNK: kind = EntryKind::Link; return true;
    case DT_UNKNOWN: break;
    default: return false;
  }
  struct stat st;
  if (lstat((directory + "/" + entry.d_name).c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode))
    kind = EntryKind::File;
  else if (S_ISLNK(st.st_mode))
    kind = EntryKind::Link;
  else
    return false;
  return true;
}

bool read_names(const std::string& directory, const struct stat& st, FolderRecord& record) {
  const struct timespec read_start = change_clock();
  // Closed also when the names do not fit in memory.
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(directory.c_str()), closedir);
  if (!folder) return false;
  DIR* d = folder.get();
  while (dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    EntryKind kind;
    if (is_valid_dos_name(name) && entry_kind(directory, *e, kind))
      record.names[fcb_name_of(name)].push_back({e->d_name, kind});
    else
      record.other_names.emplace_back(name);
  }
  folder.reset();
  record.device = st.st_dev;
  record.inode = st.st_ino;
  record.mtime = st.st_mtim;
  record.ctime = st.st_ctim;
  record.racy = !earlier(st.st_mtim, read_start) || !earlier(st.st_ctim, read_start);
  ++record_cache().reads;
  return true;
}

bool still_current(const FolderRecord& record, const struct stat& st) {
  return !record.racy && same_time(record.mtime, st.st_mtim) && same_time(record.ctime, st.st_ctim);
}

std::unique_ptr<FolderRecord>* kept_slot(const struct stat& st) {
  for (auto& slot : record_cache().slots)
    if (slot && slot->device == st.st_dev && slot->inode == st.st_ino) return &slot;
  return nullptr;
}

// The slot a newly read folder takes: a free one, else the one used least lately.
std::unique_ptr<FolderRecord>& free_slot() {
  auto& slots = record_cache().slots;
  auto oldest = slots.begin();
  for (auto it = slots.begin(); it != slots.end(); ++it) {
    if (!*it) return *it;
    if ((*it)->last_use < (*oldest)->last_use) oldest = it;
  }
  return *oldest;
}

std::string folded(std::string_view name) {
  std::string f(name);
  for (char& c : f) c = dos_upper(c);
  return f;
}

void add_folded(FoldedNames& names, const std::string& name) {
  auto [it, added] = names.emplace(folded(name), name);
  if (!added && name < it->second) it->second = name;
}

// Made only when a case-blind lookup first asks, as most runs never do.
const FoldedNames& folded_names(FolderRecord& record) {
  if (!record.folded) {
    auto names = std::make_unique<FoldedNames>();
    for (const auto& entry : record.names)
      for (const Spelling& s : entry.second) add_folded(*names, s.host_name);
    for (const std::string& name : record.other_names) add_folded(*names, name);
    record.folded = std::move(names);
  }
  return *record.folded;
}

}  // namespace

FolderRecord* folder_record(const std::string& directory) {
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) return nullptr;
  std::unique_ptr<FolderRecord>* slot = kept_slot(st);
  if (!slot || !still_current(**slot, st)) {
    auto fresh = std::make_unique<FolderRecord>();
    if (!read_names(directory, st, *fresh)) {
      if (slot) slot->reset();  // nothing stale stays behind
      return nullptr;
    }
    if (!slot) slot = &free_slot();
    *slot = std::move(fresh);
  }
  (*slot)->last_use = ++record_cache().uses;
  return slot->get();
}

bool names_current_before_change(const std::string& directory) {
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) return false;
  std::unique_ptr<FolderRecord>* slot = kept_slot(st);
  // Names read in the tick of the folder's last change count as current
  // here: a run of quick files changes its folder in every tick, and
  // reading the names anew for each would cost a read per file. A change
  // hidden in that tick is still found, as the adopted names are looked at
  // again before a name counts as missing.
  return slot && same_time((*slot)->mtime, st.st_mtim) && same_time((*slot)->ctime, st.st_ctim);
}

namespace {

// After a change of this program's own: the kept names take the folder's
// new times when they were current just before it, so the change itself
// costs no new read; otherwise someone else changed the folder meanwhile,
// and the names are dropped, to be read anew when next needed.
FolderRecord* adopt_own_change(const std::string& directory, bool current_before) {
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) return nullptr;
  std::unique_ptr<FolderRecord>* slot = kept_slot(st);
  if (!slot) return nullptr;
  if (!current_before) {
    slot->reset();
    return nullptr;
  }
  FolderRecord* record = slot->get();
  record->mtime = st.st_mtim;
  record->ctime = st.st_ctim;
  record->racy = false;
  record->adopted = true;
  return record;
}

}  // namespace

void note_own_change(const std::string& directory, bool current_before) { adopt_own_change(directory, current_before); }

void note_entry_added(const std::string& directory, const std::string& name, bool current_before) {
  FolderRecord* record = adopt_own_change(directory, current_before);
  if (!record) return;
  try {
    if (record->folded) add_folded(*record->folded, name);
    if (is_valid_dos_name(name)) {
      auto& spellings = record->names[fcb_name_of(name)];
      auto same =
          std::find_if(spellings.begin(), spellings.end(), [&](const Spelling& s) { return s.host_name == name; });
      if (same == spellings.end()) {
        spellings.push_back({name, EntryKind::File});
        record->view.reset();
      } else if (same->kind != EntryKind::File) {
        same->kind = EntryKind::File;  // the new file took the place of a link
        record->view.reset();
      }
    } else if (!record->folded) {
      record->other_names.push_back(name);
    }
  } catch (const std::bad_alloc&) {
    // The names lack the new entry: they are read anew when next needed.
    struct stat st;
    if (stat(directory.c_str(), &st) == 0)
      if (std::unique_ptr<FolderRecord>* slot = kept_slot(st)) slot->reset();
  }
}

bool forget_adopted_names(const std::string& directory) {
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) return false;
  std::unique_ptr<FolderRecord>* slot = kept_slot(st);
  if (!slot || !(*slot)->adopted) return false;
  slot->reset();
  return true;
}

bool find_entry_ignoring_case(const std::string& directory, std::string_view name, std::string& host_name) {
  FolderRecord* record = folder_record(directory);
  if (!record) return false;
  const FoldedNames& names = folded_names(*record);
  auto it = names.find(folded(name));
  if (it == names.end()) return false;
  host_name = it->second;
  return true;
}

long folder_reads() { return record_cache().reads; }
