// Finding files in host folders: by DOS name, as DOS programs see a folder,
// and by whole name with case ignored, as an output name that is no DOS
// name finds the file it replaces.
//
// A folder's DOS view holds its regular files (a link to a regular file
// counts) whose names are valid DOS names, each seen in upper case as an
// 11-byte blank-padded FCB name, one entry per DOS name, in ascending byte
// order of the upper-case NAME.EXT text. Where host names differ only in
// case, the smallest spelling that is a regular file stands for them all.
//
// A folder's names are read once and kept while its modification time stays
// the same; that one read serves both kinds of lookup, so a lookup costs the
// same in a folder of 100,000 files as in one of ten, and a run searching
// one folder many times reads it once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_names.h"

struct DosEntry {
  FcbName fcb_name;
  std::string text;       // NAME.EXT in upper case: the sort key
  std::string host_name;  // the directory entry's own spelling
};

using DosView = std::vector<DosEntry>;

// The host name of the entry that a directory's DOS view shows under a DOS
// name, the same one dos_directory_view would hold; false when there is none.
bool find_dos_entry(const std::string& directory, const FcbName& wanted, std::string& host_name);

// The entry of `directory`, of any kind, whose name equals `name` but for
// ASCII case, never cut to 8.3; of several, the smallest spelling.
bool find_entry_ignoring_case(const std::string& directory, std::string_view name, std::string& host_name);

// As find_dos_entry, but before it answers that there is no such entry,
// names that only this program's own changes kept up to date are read
// anew: a file that another program made meanwhile is then found.
bool find_dos_entry_rechecked(const std::string& directory, const FcbName& wanted, std::string& host_name);

// This program's own changes to a directory (a hidden temporary file made
// or removed, a finished output renamed into place) keep the names the
// lookups have read good, so they need not read them again; any other
// change makes them read the names anew. So that a change by someone else
// in between is not taken for one's own, the state is asked just before
// the change and handed to the note after it.
bool names_current_before_change(const std::string& directory);
// A change that no lookup sees (a hidden temporary file made or removed).
void note_own_change(const std::string& directory, bool current_before);
// A file put into the directory under `name`.
void note_entry_added(const std::string& directory, const std::string& name, bool current_before);

// A host directory's DOS view (empty when it cannot be read). The view is
// shared and never changes: a later change to the directory gives later
// calls a new one.
std::shared_ptr<const DosView> dos_directory_view(const std::string& directory);

// Test seam: how many times this program has read a directory's names.
long folder_reads();
