// DOS file date and time words (function 57h) over a file's modification
// time in local time, seconds rounded down to an even number; the words'
// rules and conversions are format/dos_stamp.h's.
#pragma once

#include "format/dos_stamp.h"

// Reads the stamp of an open descriptor; false when its time lies outside
// 1980-01-01 to 2107-12-31 23:59:58 or cannot be read.
bool dos_get_file_stamp(int handle, DosStamp& stamp);

// Sets modification and access time of an open descriptor; false for words
// that are no valid date and time, or when the host refuses.
bool dos_set_file_stamp(int handle, const DosStamp& stamp);
