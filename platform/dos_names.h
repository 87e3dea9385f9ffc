// How this host's file names look to DOS: the directory view that the FCB
// search and the DOS name lookup share.
//
// A directory's DOS view holds its regular files (a link to a regular file
// counts) whose names are valid DOS names, each seen in upper case as an
// 11-byte blank-padded FCB name, one entry per DOS name, in ascending byte
// order of the upper-case NAME.EXT text. Where host names differ only in
// case, the smallest spelling that is a regular file stands for them all.
//
// A directory's names are read once and kept, indexed by DOS name, while its
// modification time stays the same, so a lookup costs the same in a folder
// of 100,000 files as in one of ten, and a run searching one folder many
// times reads it once.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// 8 name bytes then 3 extension bytes, upper case, blank-padded.
using FcbName = std::array<char, 11>;

struct DosEntry {
  FcbName fcb_name;
  std::string text;       // NAME.EXT in upper case: the sort key
  std::string host_name;  // the directory entry's own spelling
};

using DosView = std::vector<DosEntry>;

// True for 1 to 8 name characters, optionally a dot and 1 to 3 extension
// characters, every character above 0x20 and none of " * + , / : ; < = > ? [ \ ] |.
bool is_valid_dos_name(std::string_view name);

// The DOS form of a name as DOS looks it up: name part cut to 8 characters,
// extension to 3, ASCII letters upper-cased. False when the cut name is no
// valid DOS name.
bool dos_lookup_name(std::string_view name, FcbName& out);

// The FCB name of a valid DOS name.
FcbName fcb_name_of(std::string_view valid_name);

// The NAME.EXT text of an FCB name ("README.TXT", "NOTE").
std::string fcb_text(const FcbName& name);

// The host name of the entry that a directory's DOS view shows under a DOS
// name, the same one dos_directory_view would hold; false when there is none.
bool find_dos_entry(const std::string& directory, const FcbName& wanted, std::string& host_name);

// Tells the lookup that this program has just put an entry into a directory
// (a finished output renamed into place), so the names it has read stay
// good; any other change to the directory makes it read the names anew.
void note_entry_added(const std::string& directory, const std::string& name);

// A host directory's DOS view (empty when it cannot be read). The view is
// shared and never changes: a later change to the directory gives later
// calls a new one.
std::shared_ptr<const DosView> dos_directory_view(const std::string& directory);

// Test seam: how many times this program has read a directory's names.
long dos_directory_reads();
