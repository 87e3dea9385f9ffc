// Which host file a DOS output name stands for, and whether this run may
// replace it.
//
// A valid DOS name replaces the entry that DOS takes for the same name
// (report.tqt for REPORT.TQT). Any other name is never cut to 8.3 for this:
// it replaces only an entry equal to it in full, case ignored, so a long
// name can never land on a shorter file's squeezed copy.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

enum class TargetCheck {
  Usable,          // new, or an existing file this run may replace
  Refused,         // no such drive, not a plain name, or a file that must not be replaced
  WrittenThisRun,  // an earlier output of this same run: replacing it would lose it
};

struct OutputTarget {
  std::string directory;  // the drive's host directory
  std::string path;       // where the finished file goes
  bool exists;            // an entry had that name when it was resolved
  bool keep_owner;        // root replacing a file: the new one takes its owner and group
  uid_t owner;
  gid_t group;
};

// Resolves a DOS output name (d:NAME). An existing entry is refused when it
// is no regular file, is the input itself (its status; nullptr for none),
// has no write permission for the user (a create would fail on DOS too), or
// sits in a sticky folder where this user may not replace it.
TargetCheck find_output_target(const char* name, const struct stat* input, OutputTarget& target);
