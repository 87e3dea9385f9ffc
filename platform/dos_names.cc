#include "platform/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace {

bool is_dos_char(unsigned char c) {
  return c > 0x20 && std::strchr("\"*+,/:;<=>?[\\]|.", c) == nullptr;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Fills an FCB name from a valid DOS name.
FcbName to_fcb_name(std::string_view name) {
  FcbName f;
  f.fill(' ');
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  for (std::size_t i = 0; i < base.size() && i < 8; ++i) f[i] = upper(base[i]);
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    for (std::size_t i = 0; i < ext.size() && i < 3; ++i) f[8 + i] = upper(ext[i]);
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

}  // namespace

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

bool dos_find_entry(const std::string& directory, const FcbName& wanted, std::string& host_name) {
  DIR* d = opendir(directory.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    if (!is_valid_dos_name(name) || to_fcb_name(name) != wanted) continue;
    // Of spellings that differ only in case the view keeps the smallest.
    if (found && !(name < std::string_view(host_name))) continue;
    std::string path = directory + "/" + e->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    host_name = e->d_name;
    found = true;
  }
  closedir(d);
  return found;
}
