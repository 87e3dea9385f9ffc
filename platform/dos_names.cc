#include "platform/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/dos_chars.h"

namespace {

bool is_dos_char(unsigned char c) {
  return c > 0x20 && std::strchr("\"*+,/:;<=>?[\\]|.", c) == nullptr;
}

// Fills an FCB name from a valid DOS name.
FcbName to_fcb_name(std::string_view name) {
  FcbName f;
  f.fill(' ');
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  for (std::size_t i = 0; i < base.size() && i < 8; ++i) f[i] = dos_upper(base[i]);
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    for (std::size_t i = 0; i < ext.size() && i < 3; ++i) f[8 + i] = dos_upper(ext[i]);
  }
  return f;
}

std::string fcb_text(const FcbName& f) {
  std::string t;
  for (int i = 0; i < 8 && f[i] != ' '; ++i) t += f[i];
  if (f[8] != ' ') {
    t += '.';
    for (int i = 8; i < 11 && f[i] != ' '; ++i) t += f[i];
  }
  return t;
}

// The names with a DOS form in the directory looked up last, kept while the
// directory's modification time stays the same, so squeezing many files
// into one directory reads it once instead of once per file.
struct NameCache {
  bool valid;
  std::string directory;
  dev_t device;
  ino_t inode;
  struct timespec mtime;
  std::vector<std::pair<FcbName, std::string>> names;  // DOS form, host spelling
};

NameCache& name_cache() {
  static NameCache cache{};
  return cache;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

const std::vector<std::pair<FcbName, std::string>>* dos_names_of(const std::string& directory) {
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) return nullptr;
  NameCache& c = name_cache();
  if (c.valid && c.directory == directory && c.device == st.st_dev && c.inode == st.st_ino &&
      same_time(c.mtime, st.st_mtim))
    return &c.names;
  c.valid = false;
  DIR* d = opendir(directory.c_str());
  if (!d) return nullptr;
  c.names.clear();
  while (dirent* e = readdir(d))
    if (is_valid_dos_name(e->d_name)) c.names.emplace_back(to_fcb_name(e->d_name), e->d_name);
  closedir(d);
  c.directory = directory;
  c.device = st.st_dev;
  c.inode = st.st_ino;
  c.mtime = st.st_mtim;
  c.valid = true;
  return &c.names;
}

}  // namespace

void note_entry_added(const std::string& directory, const std::string& name) {
  NameCache& c = name_cache();
  struct stat st;
  if (!c.valid || c.directory != directory || stat(directory.c_str(), &st) != 0) {
    c.valid = false;
    return;
  }
  if (is_valid_dos_name(name) &&
      std::none_of(c.names.begin(), c.names.end(), [&](const auto& n) { return n.second == name; }))
    c.names.emplace_back(to_fcb_name(name), name);
  c.mtime = st.st_mtim;
}

bool is_valid_dos_name(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  for (char c : base)
    if (!is_dos_char(static_cast<unsigned char>(c))) return false;
  if (dot == std::string_view::npos) return true;
  std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 3) return false;
  for (char c : ext)
    if (!is_dos_char(static_cast<unsigned char>(c))) return false;
  return true;
}

bool dos_lookup_name(std::string_view name, FcbName& out) {
  std::size_t dot = name.find('.');
  std::string cut(name.substr(0, std::min<std::size_t>(dot, 8)));
  if (dot != std::string_view::npos) {
    cut += '.';
    cut += name.substr(dot + 1, 3);
    // A second dot, or one cut off into the extension, is no DOS name.
    if (name.find('.', dot + 1) != std::string_view::npos) return false;
  }
  if (!is_valid_dos_name(cut)) return false;
  out = to_fcb_name(cut);
  return true;
}

bool find_dos_entry(const std::string& directory, const FcbName& wanted, std::string& host_name) {
  const auto* names = dos_names_of(directory);
  if (!names) return false;
  bool found = false;
  for (const auto& [fcb_name, name] : *names) {
    if (fcb_name != wanted) continue;
    if (found && host_name <= name) continue;  // of equal DOS names, the smallest spelling stands
    struct stat st;
    if (stat((directory + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    host_name = name;
    found = true;
  }
  return found;
}

std::vector<DosEntry> dos_directory_view(const std::string& directory) {
  std::vector<DosEntry> entries;
  DIR* d = opendir(directory.c_str());
  if (!d) return entries;
  while (dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    if (!is_valid_dos_name(name)) continue;  // also drops ".", ".." and hidden names
    std::string path = directory + "/" + e->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    DosEntry entry;
    entry.fcb_name = to_fcb_name(name);
    entry.text = fcb_text(entry.fcb_name);
    entry.host_name = e->d_name;
    entries.push_back(std::move(entry));
  }
  closedir(d);
  // One entry per DOS name: of names that differ only in case, the smallest
  // spelling stands, so the view is the same on every run.
  std::sort(entries.begin(), entries.end(), [](const DosEntry& a, const DosEntry& b) {
    return a.text != b.text ? a.text < b.text : a.host_name < b.host_name;
  });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const DosEntry& a, const DosEntry& b) { return a.text == b.text; }),
                entries.end());
  return entries;
}
