/*
 * Resolves drive numbers and prefixed names to host directories, asking the environment and the
 * file system on each call and keeping only the current drive's number between calls.
 */
#include "platform/dos/drives.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/dos/dos_names.h"

namespace {

int g_current_drive = 0;

}  // namespace

bool drive_directory(int drive, std::string& directory) {
  if (drive < 0 || drive >= DRIVE_COUNT) return false;
  if (drive == 0) {
    directory = ".";
    return true;
  }
  // Drive 1 turns the '?' at index 10 into 'B', giving DOS_DRIVE_B.
  char variable[] = "DOS_DRIVE_?";
  variable[10] = static_cast<char>('A' + drive);
  const char* value = std::getenv(variable);
  if (!value || !*value) return false;
  struct stat st;
  if (stat(value, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // A lone "/" keeps its slash, since trimming it would leave an empty path.
  directory = value;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return true;
}

int dos_current_drive() { return g_current_drive; }

void dos_select_drive(int drive) {
  std::string directory;
  if (drive_directory(drive, directory)) g_current_drive = drive;
}

int drive_of_name(std::string_view name) {
  if (!has_drive_prefix(name)) return g_current_drive;
  if (!is_dos_letter(name[0])) return -1;
  return dos_upper(name[0]) - 'A';
}

bool locate_on_drive(std::string_view name, std::string& directory, std::string_view& file_name) {
  int drive = drive_of_name(name);
  // The current drive is checked here too, as its directory may have gone since it was selected.
  if (drive < 0 || !drive_directory(drive, directory)) return false;
  file_name = name_without_drive(name);
  return !file_name.empty();
}
