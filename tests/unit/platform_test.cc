#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos/dos_names.h"
#include "platform/dos/file_stamp.h"
#include "platform/dos/folder_names.h"
#include "platform/streams/out_stream.h"
#include "tests/support/test_support.h"

TEST(DosNames, ValidNames) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"A", true},
      {"ABCDEFGH.TXT", true},
      {"abc.c", true},
      {"ABCDEFGHI", false},
      {"A.TEXT", false},
      {"A.B.C", false},
      {".HIDDEN", false},
      {"A.", false},
      {"", false},
      {"A B", false},
      {"A+B", false},
      {"A[1]", false},
      {"\x80"
       "X.Y",
       true},
      {"A*", false},
      {"A?.C", false},
      {"-X.QQQ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_dos_name(c.name), c.valid) << c.name;
}

// Lookup is more lenient than is_valid_dos_name: nine letters before the dot or four after it are
// cut to 8 and 3, not refused. The result is 11 bytes without a dot, short parts filled with
// spaces. A second dot or a space is still refused.
TEST(DosNames, LookupCutsAndUpperCases) {
  FcbName f;
  ASSERT_TRUE(dos_lookup_name("reportxyz.text", f));
  EXPECT_EQ(std::string(f.data(), 11), "REPORTXYTEX");
  ASSERT_TRUE(dos_lookup_name("x", f));
  EXPECT_EQ(std::string(f.data(), 11), "X          ");
  EXPECT_FALSE(dos_lookup_name("a.b.c", f));
  EXPECT_FALSE(dos_lookup_name("a b.c", f));
}

TEST(FileStamp, ConvertsBothWays) {
  // Fixes the zone for the whole process, so that the expected words do not depend on where the
  // test runs.
  setenv("TZ", "UTC", 1);
  tzset();
  DosStamp s;
  // 1985-01-01 12:00:00 UTC
  ASSERT_TRUE(dos_stamp_from_unix(473428800, s));
  // The date word is (1985 - 1980) << 9 | 1 << 5 | 1, and the time word 12 << 11. Seconds are
  // stored halved, which is why an odd one is lost.
  EXPECT_EQ(s.date, 0x0A21);
  EXPECT_EQ(s.time, 0x6000);
  long long back = 0;
  ASSERT_TRUE(unix_from_dos_stamp(s, back));
  EXPECT_EQ(back, 473428800);
  // Odd seconds round down.
  ASSERT_TRUE(dos_stamp_from_unix(473428801, s));
  EXPECT_EQ(s.time, 0x6000);
  // Outside the DOS range.
  EXPECT_FALSE(dos_stamp_from_unix(0, s));
  // Seven bits of year reach 1980 + 127 = 2107, so the first second of 2108 no longer fits.
  EXPECT_FALSE(dos_stamp_from_unix(4354819200LL, s));  // 2108-01-01
}

// The bit fields can hold more than a calendar allows, so each must be checked: five bits of hour
// reach 31, six of minute 63, and a seconds field of 30 would mean 60 seconds.
TEST(FileStamp, RefusesInvalidWords) {
  struct Case {
    std::uint16_t date, time;
  } bad[] = {
      {0x0A01, 0},
      {0x0A20, 0},
      {0x0A20 | 0x1A0, 0},            // month 0, day 0, month 13
      {(5 << 9) | (2 << 5) | 30, 0},  // 30 February 1985
      {0x0A21, 24 << 11},
      {0x0A21, 60 << 5},
      {0x0A21, 30},
  };
  long long t;
  for (const auto& c : bad) EXPECT_FALSE(unix_from_dos_stamp({c.date, c.time}, t)) << c.date << " " << c.time;
  EXPECT_TRUE(unix_from_dos_stamp({(8 << 9) | (2 << 5) | 29, 0}, t));  // 29 February 1988
}

TEST(OutStream, MessageSubstitutesAndTranslates) {
  static OutStream s;
  // No descriptor is behind the stream; the text is read straight from its buffer, so nothing may
  // flush it first.
  out_attach(s, -1);
  out_message(s, "\nvorn: %s -> %s: 100%\n", "A.TXT", "A.TQT");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.buffer), s.used), "\r\nvorn: A.TXT -> A.TQT: 100%\r\n");
}

// Writing by position: only a regular file not opened to append, flushed
// first; after it the stream goes on at the end given, and a failed write
// leaves the error state and the file cut where the bytes in place end.
TEST(OutStream, PositionalWritingOnlyOnARegularFileNotAppended) {
  TempDir dir;
  static OutStream s;
  const std::string path = dir.file("out");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  out_attach(s, fd);
  out_put_bytes(s, "head", 4);
  long long at = -1;
  ASSERT_EQ(out_positional(s, at), fd);
  EXPECT_EQ(at, 4);
  EXPECT_EQ(read_file(path), "head");
  ASSERT_EQ(pwrite(fd, "0123456789", 10, 4), 10);
  out_positioned(s, 14, 0);
  out_put_bytes(s, "tail", 4);
  ASSERT_TRUE(out_flush(s));
  EXPECT_EQ(read_file(path), "head0123456789tail");
  out_positioned(s, 9, ENOSPC);
  EXPECT_TRUE(out_error(s));
  EXPECT_EQ(s.error_code, ENOSPC);
  EXPECT_EQ(read_file(path), "head01234");
  EXPECT_EQ(out_positional(s, at), -1);  // in its error state
  close(fd);

  fd = open(path.c_str(), O_WRONLY | O_APPEND);
  out_attach(s, fd);
  EXPECT_EQ(out_positional(s, at), -1);
  close(fd);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  out_attach(s, pipe_fds[1]);
  EXPECT_EQ(out_positional(s, at), -1);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST(DosNames, FindEntryTakesTheDosViewsSpellingAndSeesLaterChanges) {
  TempDir dir;
  write_file(dir.file("report.txt"), "r");
  write_file(dir.file("ab.c"), "lower");
  // Needs a file system that tells case apart, or this would overwrite ab.c. Capitals sort before
  // small letters, so AB.C is the smallest spelling.
  write_file(dir.file("AB.C"), "upper");
  ASSERT_EQ(mkdir(dir.file("SUB.TXT").c_str(), 0755), 0);
  FcbName name;
  std::string found;
  ASSERT_TRUE(dos_lookup_name("REPORT.TXT", name));
  ASSERT_TRUE(find_dos_entry(dir.path(), name, found));
  EXPECT_EQ(found, "report.txt");
  ASSERT_TRUE(dos_lookup_name("ab.c", name));
  ASSERT_TRUE(find_dos_entry(dir.path(), name, found));
  EXPECT_EQ(found, "AB.C");  // of equal DOS names the smallest spelling
  ASSERT_TRUE(dos_lookup_name("sub.txt", name));
  EXPECT_FALSE(find_dos_entry(dir.path(), name, found));  // a directory is no file

  // A file put there by someone else is seen once the directory has changed.
  usleep(30000);
  write_file(dir.file("Other.Txt"), "o");
  ASSERT_TRUE(dos_lookup_name("OTHER.TXT", name));
  ASSERT_TRUE(find_dos_entry(dir.path(), name, found));
  EXPECT_EQ(found, "Other.Txt");
  // An entry removed since the names were read is not found.
  unlink(dir.file("report.txt").c_str());
  ASSERT_TRUE(dos_lookup_name("REPORT.TXT", name));
  // The same lookup succeeded earlier in this test, so an answer from remembered names alone would
  // be wrong here.
  EXPECT_FALSE(find_dos_entry(dir.path(), name, found));
}
