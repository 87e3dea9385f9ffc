#include "platform/file_stamp.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <ctime>

#include "format/dos_stamp.h"

namespace {

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to a date (from 1980 on) of the Gregorian calendar.
long long days_since_1970(int year, int month, int day) {
  static const int before_month[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  long long y = year - 1;
  long long days = 365 * (y - 1969) + (y / 4 - 492) - (y / 100 - 19) + (y / 400 - 4);
  days += before_month[month - 1] + (month > 2 && is_leap(year) ? 1 : 0);
  return days + day - 1;
}

// The local time's offset from UTC at an instant. localtime_r reads the
// time zone once per run; mktime would look it up again on every call.
bool utc_offset_at(long long seconds, long& offset) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
  offset = tm.tm_gmtoff;
  return true;
}

}  // namespace

bool dos_stamp_from_unix(long long seconds, DosStamp& stamp) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
  int year = tm.tm_year + 1900;
  if (year < 1980 || year > 2107) return false;
  stamp.date = dos_date_word(year, tm.tm_mon + 1, tm.tm_mday);
  int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second counts as 59
  stamp.time = dos_time_word(tm.tm_hour, tm.tm_min, sec);
  return true;
}

bool unix_from_dos_stamp(const DosStamp& stamp, long long& seconds) {
  const DosFields f = dos_fields(stamp.date, stamp.time);
  const int year = f.year, month = f.month, day = f.day, hour = f.hour, minute = f.minute, second = f.second;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  if (hour > 23 || minute > 59 || second > 58) return false;
  const long long wall = days_since_1970(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  // The offset in force at that wall-clock time: a first guess, then the
  // offset at the instant it gives, which follows a change of the clocks.
  long first, offset;
  if (!utc_offset_at(wall, first) || !utc_offset_at(wall - first, offset)) return false;
  seconds = wall - offset;
  return true;
}

bool dos_get_file_stamp(int handle, DosStamp& stamp) {
  struct stat st;
  if (fstat(handle, &st) != 0) return false;
  DosStamp s;
  if (!dos_stamp_from_unix(static_cast<long long>(st.st_mtime), s)) return false;
  stamp = s;
  return true;
}

bool dos_set_file_stamp(int handle, const DosStamp& stamp) {
  long long seconds;
  if (!unix_from_dos_stamp(stamp, seconds)) return false;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return futimens(handle, times) == 0;
}
