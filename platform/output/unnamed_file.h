// Unnamed temporary files (O_TMPFILE): an output written where no one can
// see it and given its name by a hard link once complete. Its create does
// not change the folder, a killed run leaves nothing (the file goes with
// its last descriptor), and the link never replaces, so where the name is
// free the link is an atomic create-if-absent commit.
//
// The host must offer both the unnamed create and a way to link the file
// later (/proc's descriptor links); which it does is found out before any
// byte is written, and where it does not the caller writes a named
// temporary as before.
#pragma once

#include <string>

#include "platform/output/protected_files.h"

// Opens an unnamed file for writing in the folder `path` names relative to
// `folder` (AT_FDCWD or a folder's descriptor), mode 0600 less the umask;
// -1 when the host offers none there or could not link it later (the
// caller falls back to a named temporary, whose create reports any error).
int unnamed_file_open(int folder, const char* path);

// Gives the unnamed file behind `fd` the name `name` relative to `folder`;
// never replaces (EEXIST). False with errno set.
bool unnamed_file_link(int fd, int folder, const char* name);

// Links it under a fresh hidden name, `prefix` (the folder's path where
// `folder` is AT_FDCWD, then the name's beginning, such as ".vorn-") and a
// random part, for a rename over an existing entry; `path` gets the new
// entry's path relative to `folder`. False with errno set.
bool unnamed_file_link_hidden(int fd, int folder, const std::string& prefix, std::string& path);

// Closes the unnamed file `fd`, linked as `name` relative to `folder` where
// `linked`. A close that fails may have lost data, so the new name goes
// again, while it is still the file `own` names (when known). False, with
// errno from the close, when the close failed.
bool unnamed_file_close(int fd, bool linked, int folder, const char* name, const HostFileId* own);

// A hidden name's random part, from the process, the clock and a counter:
// 12 letters and digits, written to `out`.
void random_name_part(char (&out)[13]);

// Test seam: what the host is taken to offer.
enum class UnnamedSupport {
  Host,         // what the host offers
  FdLinksOnly,  // linked only through /proc, as for a user the host denies the direct link
  NoCreate,     // the unnamed create fails as on a file system without it
  NoLinkLater,  // the create works but the file could not be linked (no /proc)
};
void set_unnamed_support(UnnamedSupport support);
