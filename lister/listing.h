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

// Opens `name` as the current input; LIST_SQUEEZE_FIRST, or FAILED after
// "Can't open %s\n" or, when the file is standard output itself, "type: %s
// is the output file\n" on standard error.
ListResult open_for_listing(const char* name);

// Copies the current input to standard output and closes it; LISTED, or
// FAILED after "Can't read %s\n" when reading failed (what was read is listed).
ListResult list_plain();

// The whole run: usage line or the listing of every name; the exit status.
int run_lister(int argc, char** argv);
