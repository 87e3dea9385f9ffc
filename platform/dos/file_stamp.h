// DOS file date and time words (function 57h) over a file's modification
// time in local time, seconds rounded down to an even number.
#pragma once

#include <cstdint>

struct DosStamp {
  std::uint16_t date;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
  std::uint16_t time;  // bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
};

// Reads the stamp of an open descriptor; false when its time lies outside
// 1980-01-01 to 2107-12-31 23:59:58 or cannot be read.
bool dos_get_file_stamp(int handle, DosStamp& stamp);

// Sets modification and access time of an open descriptor; false for words
// that are no valid date and time, or when the host refuses.
bool dos_set_file_stamp(int handle, const DosStamp& stamp);

// The conversions themselves, for tests: false outside the DOS range.
bool dos_stamp_from_unix(long long seconds, DosStamp& stamp);
bool unix_from_dos_stamp(const DosStamp& stamp, long long& seconds);
