// The lister's command line, the open step and the plain listing.
//
// For each name the run prints the listing banner, opens the file as the
// current input and offers it to the squeezed-file reader; a file that is not
// squeezed comes back set to its first byte and is copied plain. Contents go
// to standard output, banners and messages to standard error.
#pragma once

#include <string_view>

#include "platform/in_file.h"

// Result codes of the open step and the squeezed-file reader.
constexpr int LIST_SQUEEZE_FIRST = 0x71;  // open: offer it to list_squeezed first
constexpr int LIST_PLAIN = 0x61;          // not squeezed: input back at its first byte

// The one file open for listing, program-wide; not open until open_for_listing.
InFile& current_input();

// Opens `name` as the current input and copies it into the 128-byte
// `name_buffer` (cut to 127 bytes if longer); LIST_SQUEEZE_FIRST, or -1 after
// "Can't open %s\n" on standard error.
int open_for_listing(char* name_buffer, const char* name);

// The name as typed for messages about the file opened into `name_buffer`;
// unlike the buffer it is never cut. Any other buffer is answered as it stands.
const char* listing_name(const char* name_buffer);

// Copies the current input to standard output and closes it; 0, or -1 after
// "Can't read %s\n" when reading failed (what was read is listed).
int list_plain();

// The whole run: usage line or the listing of every name; the exit status.
int run_lister(int argc, char** argv);

// Writes a message on standard error and flushes it, so it reaches the
// console before any listing that follows.
void report_message(const char* format, std::string_view a = {}, std::string_view b = {});

// Ends the program after a failed write to standard output: "type: write
// error\n" on standard error, exit status 1.
[[noreturn]] void exit_on_write_error();
