// unvorn -z: one input squeezed the host's way. A file goes beside itself
// (or into -C) to the name vorn gives it, with its stored name, stamp,
// permission bits, owner (for root) and times; standard input goes to
// standard output under --name. The bytes are the engine's, as vorn's are:
// the same name and stamp squeeze to the same file.
#pragma once

#include <string>

#include "restorer/restore_member.h"

// What an output takes when the format's rule would give a name its own
// name (an extension whose second letter is Q already, as in dump.sql).
constexpr const char* SELF_NAMED_SUFFIX = ".QQQ";

// Squeezes `path` ("-": standard input), shown as `shown` in messages; a
// file that -r came upon (`walked`) and that is no regular file is passed
// over with a note under -v.
void squeeze_input(RestoreRun& run, const std::string& path, const std::string& shown, bool walked);
