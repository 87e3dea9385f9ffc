// Setting a file stamp turns the DOS words back into an instant through the
// local time zone; it must agree with the C library's own conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/dos/file_stamp.h"

namespace {

// Puts the process into a time zone for the scope of a test.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_;
  std::string old_;
};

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
            struct tm tm = {};
            tm.tm_year = year - 1900;
            tm.tm_mon = month - 1;
            tm.tm_mday = day;
            tm.tm_hour = hour;
            tm.tm_min = 30;
            tm.tm_sec = 58;
            tm.tm_isdst = -1;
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

}  // namespace
