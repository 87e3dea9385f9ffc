/*
 * Converts between host seconds and packed DOS words, and applies them to open descriptors.
 * Reading goes from fstat through localtime_r to the packed words; setting unpacks them, checks
 * each field, then goes through mktime to futimens. Both directions depend on the process's time
 * zone.
 */
#include "platform/dos/file_stamp.h"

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

}  // namespace

bool dos_stamp_from_unix(long long seconds, DosStamp& stamp) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
  int year = tm.tm_year + 1900;
  // The year has seven bits counted from 1980, so the last is 1980 + 127 = 2107.
  if (year < 1980 || year > 2107) return false;
  stamp.date = dos_date_word(year, tm.tm_mon + 1, tm.tm_mday);
  int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second counts as 59
  stamp.time = dos_time_word(tm.tm_hour, tm.tm_min, sec);
  return true;
}

bool unix_from_dos_stamp(const DosStamp& stamp, long long& seconds) {
  const DosFields f = dos_fields(stamp.date, stamp.time);
  const int year = f.year, month = f.month, day = f.day, hour = f.hour, minute = f.minute, second = f.second;
  // The month is tested first because days_in_month indexes its table with month - 1.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  // Five bits of half seconds reach 31, so the values 30 and 31 would mean seconds 60 and 62.
  if (hour > 23 || minute > 59 || second > 58) return false;
  // The zone's own rules, as the reading side's localtime_r uses them:
  // summer time, and the leap seconds of a zone that counts them.
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime work out whether summer time applied; the zero left by the
  // initializer would claim it did not.
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return false;  // no instant of 1980 to 2107 is -1
  seconds = static_cast<long long>(t);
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
