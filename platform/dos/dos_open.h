// Opening an input by name with the DOS name rules of this host: the name
// as spelled in its drive's directory, then the DOS lookup (8.3 cut, upper
// case), and for the lister host paths and the device names too.
#pragma once

#include "platform/streams/in_file.h"

// Which program's name rules apply when opening.
enum class NameRules {
  Squeezer,  // d:NAME in the drive's directory, exact, then by DOS lookup
  Lister,    // also host paths without a drive prefix, and CON: AUX: PRN:
};

// Opens a name for binary reading; false when it names no regular file (or,
// for the lister, no device) that can be opened.
bool in_open(InFile& f, const char* name, NameRules rules);

// Test seam: when set, called with the count of opens since it was set
// (1, 2, ...) just before each in_open looks for its file, so a test can
// change or replace the file between the passes of a squeeze.
using OpenHook = void (*)(int open_number);
void set_open_hook(OpenHook hook);
