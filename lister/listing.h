// The lister's command line, the open step and the plain listing.
//
// For each name the run prints the listing banner, opens the file as the
// current input and offers it to the squeezed-file reader; a file that is not
// squeezed comes back set to its first byte and is copied plain. Contents go
// to standard output, banners and messages to standard error.
#pragma once

#include "lister/listing_results.h"
#include "platform/streams/in_file.h"

// The one file open for listing, program-wide; not open until open_for_listing.
InFile& current_input();

// Opens `name` as the current input and copies it into the 128-byte
// `name_buffer` (cut to 127 bytes if longer); LIST_SQUEEZE_FIRST, or -1 after
// "Can't open %s\n" or, when the file is standard output itself, "type: %s
// is the output file\n" on standard error.
int open_for_listing(char* name_buffer, const char* name);

// Copies the current input to standard output and closes it; 0, or -1 after
// "Can't read %s\n" when reading failed (what was read is listed).
int list_plain();

// The whole run: usage line or the listing of every name; the exit status.
int run_lister(int argc, char** argv);
