// Setting a file stamp turns the DOS words back into an instant through the
// local time zone; it must agree with the C library's own conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/file_stamp.h"
#include "tests/support/time_zone.h"

namespace {

TEST(FileStampZone, WordsBecomeTheInstantMktimeGives) {
  // Zones with summer time in both hemispheres, and one that counts leap
  // seconds; on days 16 and 22 none of them has ever changed its clocks.
  for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3", "EST5EDT",
                           "Europe/Berlin", "America/New_York", "Australia/Sydney", "right/UTC"}) {
    SCOPED_TRACE(zone);
    ScopedTimeZone tz(zone);
    for (int year = 1980; year <= 2107; year += 9)
      for (int month = 1; month <= 12; ++month)
        for (int day : {16, 22})
          for (int hour : {0, 2, 3, 12, 23}) {
            DosStamp s = {static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day),
                          static_cast<std::uint16_t>((hour << 11) | (30 << 5) | 29)};
            struct tm tm = local_fields(year, month, day, hour, 30, 58);
            long long seconds = 0;
            ASSERT_TRUE(unix_from_dos_stamp(s, seconds));
            ASSERT_EQ(seconds, static_cast<long long>(mktime(&tm)))
                << year << "-" << month << "-" << day << " " << hour;
            DosStamp back;
            ASSERT_TRUE(dos_stamp_from_unix(seconds, back));
            EXPECT_EQ(back.date, s.date);
            EXPECT_EQ(back.time, s.time);
          }
  }
}

// The local days of `year` on which the zone's offset changes (the offset
// at noon differs from the day before's), as first days of the month and days.
std::vector<std::pair<int, int>> change_days(int year) {
  std::vector<std::pair<int, int>> days;
  long before = 0;
  for (int yday = -1; yday < 366; ++yday) {
    struct tm tm = local_fields(year, 1, 1 + yday, 12, 0, 0);
    const time_t t = mktime(&tm);
    struct tm at;
    localtime_r(&t, &at);
    if (yday >= 0 && at.tm_gmtoff != before && at.tm_year == year - 1900) days.push_back({at.tm_mon + 1, at.tm_mday});
    before = at.tm_gmtoff;
  }
  return days;
}

TEST(FileStampZone, AcrossAChangeOfTheClocksWordsBecomeTheInstantMktimeGives) {
  // Every stamp of the days a zone changes its clocks, and of the days
  // either side: the hour that is skipped, the hour that comes twice, a
  // day skipped whole (Samoa, 2011), half an hour (Lord Howe), leap seconds
  // (right/), the rules of a TZ string, and the host's own zone. mktime runs
  // first, so a stamp that comes twice finds it as the conversion would.
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Sydney", "Australia/Lord_Howe",
                           "Pacific/Apia", "right/Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3", ""}) {
    SCOPED_TRACE(*zone ? zone : "the host's zone");
    std::unique_ptr<ScopedTimeZone> tz;
    if (*zone) tz = std::make_unique<ScopedTimeZone>(zone);
    int checked = 0;
    for (int year : {1987, 2011, 2024}) {
      for (auto [month, day] : change_days(year)) {
        for (int near = day - 1; near <= day + 1; ++near) {
          for (int t = 0; t < 24 * 60 * 60; t += 2) {
            const int hour = t / 3600, minute = t / 60 % 60, second = t % 60;
            // Each 2 s until 05:00, when the clocks change, each 7 min after.
            if (hour >= 5 && t % 420 != 0) continue;
            DosStamp s = {dos_date_word(year, month, near), dos_time_word(hour, minute, second)};
            if (!dos_stamp_is_valid(s)) continue;
            struct tm tm = local_fields(year, month, near, hour, minute, second);
            const long long expected = static_cast<long long>(mktime(&tm));
            long long seconds = 0;
            ASSERT_TRUE(unix_from_dos_stamp(s, seconds));
            ASSERT_EQ(seconds, expected) << year << "-" << month << "-" << near << " " << hour << ":" << minute << ":"
                                         << second;
            ++checked;
          }
        }
      }
    }
    // The host's zone may keep no summer time; every other one changes.
    if (*zone) {
      EXPECT_GT(checked, 0);
    }
  }
}

}  // namespace
