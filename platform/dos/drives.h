// DOS drives on a POSIX host. Drive A: (number 0) is the working directory;
// B: to Z: exist only where the environment maps them (DOS_DRIVE_B=/mnt/x).
// The current drive is process-internal: selecting one never changes the
// working directory.
#pragma once

#include <string>
#include <string_view>

constexpr int DRIVE_COUNT = 26;

// DOS function 19h: the current drive's number, 0 = A.
int dos_current_drive();

// DOS function 0Eh: makes a drive current; a number that names no drive is ignored.
void dos_select_drive(int drive);

// The host directory of a drive, without a trailing slash ("." for A:);
// false when the number names no drive (unmapped, or its directory missing).
bool drive_directory(int drive, std::string& directory);

// True when a name begins with a drive prefix: any character, then ':'.
inline bool has_drive_prefix(std::string_view name) { return name.size() >= 2 && name[1] == ':'; }

// The name without its drive prefix, if it has one.
inline std::string_view name_without_drive(std::string_view name) {
  return has_drive_prefix(name) ? name.substr(2) : name;
}

// The drive a name lives on: its prefix's letter (either case), else the
// current drive; -1 when the prefix is not a letter.
int drive_of_name(std::string_view name);

// Where a name lives: the host directory of its drive and the file name
// after the drive prefix; false when the drive does not exist or no file
// name follows the prefix.
bool locate_on_drive(std::string_view name, std::string& directory, std::string_view& file_name);
