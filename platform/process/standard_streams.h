// The program-wide standard output and standard error (descriptors 1 and 2),
// the DOS text streams of the programs: writers send LF through
// out_put_text and its kin, which make it CR LF.
#pragma once

#include "platform/streams/out_stream.h"

// The streams themselves, pointed at their descriptors on first use.
OutStream& standard_output();
OutStream& standard_error();

// A standard stream (1 or 2) that the caller closed: its descriptor is held
// on /dev/null by the start-up, but every write meant for it fails as EBADF.
void mark_closed_at_start(int fd);
