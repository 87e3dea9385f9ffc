// How DOS treats the characters of names, and the DOS name rules.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// How DOS treats the characters of names: only the ASCII letters have a
// case, and DOS takes them in upper case; every other byte stays as it is.

constexpr bool is_dos_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr char dos_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when the two names are the same but for the case of their letters.
inline bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (dos_upper(a[i]) != dos_upper(b[i])) return false;
  return true;
}

// The DOS name rules: which host names are DOS names, and the 11-byte FCB
// form that DOS keeps them in.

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
