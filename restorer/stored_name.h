// Which name a restored file gets. The stored name comes from the squeezed
// file, so it is outside input: only its last part is used, and names that
// could leave the target folder or hide in a listing are refused.
#pragma once

#include <string>
#include <string_view>

enum class NameVerdict {
  Usable,
  Empty,         // nothing left after the folder parts and drive prefix
  DotName,       // "." or "..": a folder, never a file
  ControlBytes,  // a byte below 0x20, or 0x7F
};

// The last part of `stored` (after the last '/' or '\', then after a drive
// prefix "X:") in `name`, with the verdict on it.
NameVerdict restore_name(std::string_view stored, std::string_view& name);

// A name fit for a message: control bytes shown as '?'.
std::string shown_name(std::string_view name);
