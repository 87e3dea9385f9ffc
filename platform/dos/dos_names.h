// The DOS name rules: which host names are DOS names, and the 11-byte FCB
// form that DOS keeps them in.
#pragma once

#include <array>
#include <string>
#include <string_view>

// 8 name bytes then 3 extension bytes, upper case, blank-padded.
using FcbName = std::array<char, 11>;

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
