// The names between a squeezed file and the host, one rule each for every
// caller (vorn, type, unvorn and the library):
//
// - the name vorn gives a squeezed file: the extension's second letter
//   becomes Q (REPORT.TXT -> REPORT.TQT, PROG.C -> PROG.CQ, README ->
//   README.QQQ); a name whose second letter already is Q looks squeezed;
// - the name unvorn restores a stored name to: only its last part, and
//   names that could leave the target folder or hide in a listing refused;
// - a name as a message shows it: its control characters as '?', so a
//   crafted name cannot send escape sequences to the user's terminal.
//
// vorn on this host stores a name's bytes as they are (UTF-8); on DOS it
// stored code page 437. A stored name that is valid UTF-8 is therefore taken
// as it stands, and any other is code page 437 (format/code_page_437.h).
#pragma once

#include <string>
#include <string_view>

// The name of the squeezed file for `name`, a name without drive or folders
// (the case of its letters kept); false when the name already looks squeezed.
bool squeezed_file_name(std::string_view name, std::string& squeezed);

enum class NameVerdict {
  Usable,
  Empty,         // nothing left after the folder parts and drive prefix
  DotName,       // "." or "..": a folder, never a file
  ControlBytes,  // a control character: C0, DEL or C1 (U+0080 to U+009F)
};

// The last part of the stored name, as UTF-8 (after the last '/' or '\',
// then after a drive prefix "X:"), in `name`, with the verdict on it.
NameVerdict restore_name(std::string_view stored, std::string& name);

// Why a name of that verdict is refused, in unvorn's words ("control bytes
// in the stored name"); "" for a usable one.
const char* name_refusal(NameVerdict verdict);

// The text with each control character '?': C0, DEL and C1, the C1 ones
// both as single bytes 0x80 to 0x9F and in their UTF-8 form C2 80 to C2 9F.
// Other UTF-8 characters stay whole; other bytes stay as they are.
std::string shown_text(std::string_view text);

// A stored name (or a host name) fit for a message: as UTF-8 by the rule
// above, each control character '?'.
std::string shown_name(std::string_view stored);
