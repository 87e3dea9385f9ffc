// The FCB directory search of DOS (functions 1Ah, 11h, 12h) over a drive's
// DOS view (platform/folder_names.h).
//
// An FCB is 37 bytes: byte 0 the drive code (0 = current drive, 1 = A, ...),
// bytes 1 to 8 the name and 9 to 11 the extension, upper case and
// blank-padded, '?' matching any character at its position. A found entry
// goes to the transfer area (DTA): byte 0 the drive code, bytes 1 to 11 the
// entry's name and extension, bytes 12 to 32 zero (an ordinary file). The
// search state is program-wide: search first snapshots the drive's view,
// search next walks on through that snapshot.
#pragma once

constexpr int FCB_SIZE = 37;
constexpr int DTA_SIZE = 128;
// What search first and search next answer when nothing (more) matches.
constexpr int SEARCH_END = 0xFF;

// DOS function 1Ah: later searches put their entries in this area of DTA_SIZE bytes.
void dos_set_dta(unsigned char* dta);

// DOS function 11h: 0 with the first matching entry at the start of the DTA,
// SEARCH_END when none matches or the FCB's drive names no drive.
int dos_search_first(const unsigned char* fcb);

// DOS function 12h: 0 with the next matching entry in the DTA, SEARCH_END when none is left.
int dos_search_next(const unsigned char* fcb);
