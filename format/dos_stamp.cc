#include "format/dos_stamp.h"

#include <ctime>
#include <initializer_list>

namespace {

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

// Days from 1970-01-01 to a date of the Gregorian calendar.
long long days_since_1970(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const int era = y / 400;  // years from 1980 on: never negative
  const int year_of_era = y - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return static_cast<long long>(era) * 146097 + day_of_era - 719468;
}

bool shows(const struct tm& tm, const DosFields& f) {
  return tm.tm_year == f.year - 1900 && tm.tm_mon == f.month - 1 && tm.tm_mday == f.day && tm.tm_hour == f.hour &&
         tm.tm_min == f.minute && tm.tm_sec == f.second;
}

// The instant the fields stand for where the zone's offset leaves no doubt:
// the instant at the offset found near them shows exactly these fields, and
// the offset is the same every 6 hours for 30 hours either side, more than
// any change of the clocks has ever moved them, so no other instant shows
// them. false near a change of the clocks and in a zone that counts leap
// seconds (its local time is no whole offset from the seconds' count).
// localtime_r reads the zone once per run; mktime asks for the zone's file
// again at every call.
bool plain_instant(const DosFields& f, time_t& instant) {
  constexpr long long HOUR = 3600;
  const long long as_utc =
      days_since_1970(f.year, f.month, f.day) * 24 * HOUR + f.hour * HOUR + f.minute * 60LL + f.second;
  struct tm near;
  const time_t guess = static_cast<time_t>(as_utc);
  if (!localtime_r(&guess, &near)) return false;
  const time_t t = static_cast<time_t>(as_utc - near.tm_gmtoff);
  struct tm at;
  if (!localtime_r(&t, &at) || !shows(at, f)) return false;
  for (long long away = 6 * HOUR; away <= 30 * HOUR; away += 6 * HOUR) {
    for (long long side : {-away, away}) {
      const time_t other = static_cast<time_t>(t + side);
      struct tm then;
      if (!localtime_r(&other, &then) || then.tm_gmtoff != at.tm_gmtoff) return false;
    }
  }
  instant = t;
  return true;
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
  time_t plain;
  if (plain_instant(f, plain)) {
    seconds = static_cast<long long>(plain);
    return true;
  }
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
