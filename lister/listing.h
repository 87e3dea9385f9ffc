// The lister's command line, the open step, the plain listing and its
// messages.
//
// For each name the run prints the listing banner, opens the file as the
// current input and offers it to the squeezed-file reader; a file that is not
// squeezed comes back set to its first byte and is copied plain. Contents go
// to standard output, banners and messages to standard error.
#pragma once

#include <string_view>

#include "platform/streams/in_file.h"

// What the open step, the squeezed-file reader and the plain listing answer:
// the two listing paths of the lister, beside listed and failed.
enum class ListResult {
  LISTED,              // listed; the input is closed
  FAILED,              // reported on standard error; nothing is left open
  LIST_SQUEEZE_FIRST,  // open: offer it to list_squeezed first
  LIST_PLAIN,          // not squeezed: the input is open, back at its first byte
};

// Writes a message on standard error and flushes it, so it reaches the
// console before any listing that follows.
void report_message(const char* format, std::string_view a = {}, std::string_view b = {});

// Ends the program after a failed write to standard output: "type: write
// error\n" on standard error, exit status 1.
[[noreturn]] void exit_on_write_error();

// The one file open for listing, program-wide; not open until open_for_listing.
InFile& current_input();

// Opens `name` as the current input; LIST_SQUEEZE_FIRST, or FAILED after
// "Can't open %s\n" or, when the file is standard output itself, "type: %s
// is the output file\n" on standard error.
ListResult open_for_listing(const char* name);

// Copies the current input to standard output and closes it; LISTED, or
// FAILED after "Can't read %s\n" when reading failed (what was read is listed).
ListResult list_plain();

// The whole run: usage line or the listing of every name; the exit status.
int run_lister(int argc, char** argv);
