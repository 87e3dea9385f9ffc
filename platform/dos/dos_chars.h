// How DOS treats the characters of names: only the ASCII letters have a
// case, and DOS takes them in upper case; every other byte stays as it is.
#pragma once

#include <cstddef>
#include <string_view>

constexpr bool is_dos_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr char dos_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when the two names are the same but for the case of their letters.
inline bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (dos_upper(a[i]) != dos_upper(b[i])) return false;
  return true;
}
