// The two DOS stamp words that a squeezed file's trailer carries and that
// DOS keeps for a file's last write, their fields, whether they name a real
// date and time, and the instant they stand for in local time:
//
//   date  bits 15-9 year - 1980, 8-5 month (1-12), 4-0 day (1-31)
//   time  bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
//
// Reading and setting a file's own stamp is the platform's
// (platform/dos/file_stamp.h); the rules are here, for every caller.
#pragma once

#include <cstdint>

struct DosStamp {
  std::uint16_t date;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
  std::uint16_t time;  // bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
};

struct DosFields {
  int year;    // 1980 to 2107
  int month;   // 0 to 15 as stored; a valid one is 1 to 12
  int day;     // 0 to 31 as stored
  int hour;    // 0 to 31 as stored
  int minute;  // 0 to 63 as stored
  int second;  // 0 to 62, always even
};

// The fields as the words store them, unchecked.
constexpr DosFields dos_fields(std::uint16_t date, std::uint16_t time) {
  return {1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

// Zero date and time words say that no time was stored: a squeezer that
// could not read its file's stamp writes them. They are no date, and no
// fault of the file either.
constexpr bool no_time_stored(std::uint16_t date, std::uint16_t time) { return date == 0 && time == 0; }

// The date word of a year (1980 to 2107), month and day.
constexpr std::uint16_t dos_date_word(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// The time word of an hour, minute and second; an odd second is rounded down.
constexpr std::uint16_t dos_time_word(int hour, int minute, int second) {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// True when the words name a date and time that can be: a month of 1 to
// 12, a day of that month, at most 23:59:58. All-zero words are none.
bool dos_stamp_is_valid(const DosStamp& stamp);

// The words of an instant in local time, seconds rounded down to an even
// number (a leap second counts as 59); false outside 1980-01-01 to
// 2107-12-31 23:59:59 local time.
bool dos_stamp_from_unix(long long seconds, DosStamp& stamp);

// The instant the words stand for in local time; false for words that are
// no valid date and time (dos_stamp_is_valid).
bool unix_from_dos_stamp(const DosStamp& stamp, long long& seconds);

static_assert(dos_fields(0x0A21, 0x6000).year == 1985 && dos_fields(0x0A21, 0x6000).hour == 12,
              "1 January 1985, 12:00:00");
static_assert(dos_date_word(1985, 1, 1) == 0x0A21 && dos_time_word(12, 0, 1) == 0x6000, "the words of that stamp");
