// Which name a restored file gets. The stored name comes from the squeezed
// file, so it is outside input: only its last part is used, and names that
// could leave the target folder or hide in a listing are refused.
//
// vorn on this host stores a name's bytes as they are (UTF-8); on DOS it
// stored code page 437. A stored name that is valid UTF-8 is therefore taken
// as it stands, and any other is code page 437, each byte 0x80 to 0xFF
// becoming its character in UTF-8 (CAF\x90.TXT is CAFÉ.TXT).
#pragma once

#include <string>
#include <string_view>

enum class NameVerdict {
  Usable,
  Empty,         // nothing left after the folder parts and drive prefix
  DotName,       // "." or "..": a folder, never a file
  ControlBytes,  // a control character: C0, DEL or C1 (U+0080 to U+009F)
};

// The stored name as UTF-8, by the rule above.
std::string name_as_utf8(std::string_view stored);

// The last part of the stored name, as UTF-8 (after the last '/' or '\',
// then after a drive prefix "X:"), in `name`, with the verdict on it.
NameVerdict restore_name(std::string_view stored, std::string& name);

// A stored name fit for a message: as UTF-8, each control character '?'.
std::string shown_name(std::string_view stored);
