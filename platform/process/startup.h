// What each of the three programs does first, before it opens anything.
#pragma once

// Makes sure descriptors 0, 1 and 2 are open, on /dev/null where the caller
// closed them, so that no file the program opens later becomes a standard
// stream and receives its messages. A closed 1 or 2 stays closed for the
// program's streams: what is written to it fails as EBADF (standard_streams.h),
// never vanishes into /dev/null. Ends the program with status 1 when
// /dev/null cannot be opened.
void secure_standard_descriptors();
