#include "format/dos_stamp.h"

#include <ctime>

namespace {

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

}  // namespace

bool dos_stamp_is_valid(const DosStamp& stamp) {
  const DosFields f = dos_fields(stamp.date, stamp.time);
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > days_in_month(f.year, f.month)) return false;
  return f.hour <= 23 && f.minute <= 59 && f.second <= 58;
}

bool dos_stamp_from_unix(long long seconds, DosStamp& stamp) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
  const int year = tm.tm_year + 1900;
  if (year < 1980 || year > 2107) return false;
  stamp.date = dos_date_word(year, tm.tm_mon + 1, tm.tm_mday);
  const int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second counts as 59
  stamp.time = dos_time_word(tm.tm_hour, tm.tm_min, sec);
  return true;
}

bool unix_from_dos_stamp(const DosStamp& stamp, long long& seconds) {
  if (!dos_stamp_is_valid(stamp)) return false;
  const DosFields f = dos_fields(stamp.date, stamp.time);
  // The zone's own rules, as the reading side's localtime_r uses them:
  // summer time, and the leap seconds of a zone that counts them.
  struct tm tm = {};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return false;  // no instant of 1980 to 2107 is -1
  seconds = static_cast<long long>(t);
  return true;
}
