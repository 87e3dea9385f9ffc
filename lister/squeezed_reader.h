// The squeezed-file reader of type: recognises a squeezed file in the input
// that the open step has just opened, checks and loads its header, prints
// which file it holds and writes the restored bytes to standard output.
//
// The decoding is the shared decoder's, read leniently: the rules the lister
// has always had (a file without the magic is listed plain, a missing byte in
// the header reads as 0xFF, the last restored byte carries over from one
// file to the next). The decoder's state is program-wide and fixed in size.
#pragma once

#include "lister/listing.h"
#include "platform/streams/in_file.h"

// The whole treatment of `in`, whose name as typed is `name` (used only in
// messages): LISTED (input closed, standard output flushed), LIST_PLAIN
// when it is not a squeezed file (input open at its first byte), or FAILED
// after a message on standard error (input closed).
ListResult list_squeezed(InFile& in, const char* name);
