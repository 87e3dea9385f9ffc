// How DOS treats the characters of names: only the ASCII letters have a
// case, and DOS takes them in upper case; every other byte stays as it is.
#pragma once

constexpr bool is_dos_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr char dos_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
