// Wildcard expansion of vorn's argument list.
//
// `Wildexp` replaces the list with the things to squeeze: an argument that
// begins with '!' is an exclusion (taken out, and every final entry it matches
// is removed; a '!' in slot 1 also adds "*.*" at the end), an argument with
// '*' or '?' that does not begin with a single quote becomes the names of the
// files that match it, and every other argument passes through as the very
// string given. The helpers below are the steps it is made of.
#pragma once

#include <array>

#include "platform/dos/dos_search.h"

// Longest expanded pattern, without its terminator ("B:????????.???" and more).
constexpr int PATTERN_LENGTH = 15;
using ExpandedPattern = std::array<char, PATTERN_LENGTH + 1>;

// NAME.EXT of a found entry: at most 12 characters and the terminator.
using EntryText = std::array<char, 13>;

using Fcb = std::array<unsigned char, FCB_SIZE>;

// Slots 1 to FOUND_NAME_SLOTS - 1 can take found names; slot 0 is not used.
constexpr int FOUND_NAME_SLOTS = 512;

// Replaces *argc and *argv by the expanded list (slot 0 carries the caller's
// slot 0; the list ends with a null) and answers 0; answers -1 when memory
// runs out or a found name would go to slot FOUND_NAME_SLOTS or beyond, and
// then leaves both as they were. The list and its names live until the
// program ends.
int Wildexp(int* argc, char*** argv);

// 1 when the argument is a pattern to expand: it holds '*' or '?' and does
// not begin with a single quote; else 0.
int Wildtest(const char* arg);

// Writes the search pattern of a wildcard argument: each '*' becomes the '?'s
// that fill its field, the text is cut at PATTERN_LENGTH characters. With a
// drive prefix, the argument's drive letter is upper-cased in place.
void Starfill(ExpandedPattern& out, char* arg);

// Builds the search record for an expanded pattern; false (no record) for a
// drive letter outside A to P, a blank or control character in the name or
// extension, or a directory part of over 67 characters.
bool Fcbmake(const char* pattern, Fcb& fcb);

// The NAME.EXT text of a found entry (drive byte, then 8 + 3 blank-padded
// bytes); answers out's text.
char* Fcbname(EntryText& out, const unsigned char* entry);

// 1 when the name matches the exclusion pattern, else 0. A drive prefix on
// only one side must name `drive` (0 = A), in upper case; '?' takes one
// character other than '.', '*' the rest of a field and its dot; case counts.
int Wildmatch(const char* pattern, const char* name, int drive);
