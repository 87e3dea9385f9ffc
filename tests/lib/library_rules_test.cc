// The library's squeeze context and its stamp and name calls, against the
// programs' own behaviour: the name vorn gives a squeezed file, the name
// unvorn restores a stored one to and shows it by, the words vorn stores
// for a file's time and the time unvorn sets from them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vorn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/generated_data.h"
#include "tests/support/test_support.h"
#include "tests/support/time_zone.h"

namespace {

std::string squeezed(const std::string& data, const std::string& name, const vorn_stamp* stamp) {
  std::string out(vorn_squeeze_bound(data.size(), name.size()), '\0');
  size_t size = 0;
  EXPECT_EQ(vorn_squeeze(data.data(), data.size(), name.c_str(), stamp, out.data(), out.size(), &size), VORN_OK);
  out.resize(size);
  return out;
}

// The files of a folder that a run left beside the one it was given.
std::vector<std::string> made_beside(const TempDir& dir, const std::string& given) {
  std::vector<std::string> files = list_dir(dir.path());
  files.erase(std::remove(files.begin(), files.end(), given), files.end());
  return files;
}

std::string library_squeezed_name(const char* host_name) {
  const size_t n = vorn_squeezed_name(host_name, nullptr, 0);
  if (n == 0) return "";
  std::string name(n + 1, 'x');
  EXPECT_EQ(vorn_squeezed_name(host_name, name.data(), name.size()), n);
  EXPECT_EQ(name[n], '\0');
  name.resize(n);
  return name;
}

std::string library_restore_name(const std::string& stored) {
  const size_t n = vorn_restore_name(stored.data(), stored.size(), nullptr, 0);
  if (n == 0) return "";
  std::string name(n + 1, 'x');
  EXPECT_EQ(vorn_restore_name(stored.data(), stored.size(), name.data(), name.size()), n);
  name.resize(n);
  return name;
}

std::string library_shown_name(const std::string& stored) {
  std::string shown(vorn_shown_name(stored.data(), stored.size(), nullptr, 0) + 1, 'x');
  shown.resize(vorn_shown_name(stored.data(), stored.size(), shown.data(), shown.size()));
  return shown;
}

// Each name is squeezed by the built vorn in a folder of its own: the file
// it makes is the library's name, a refusal is the library's 0.
TEST(LibraryNames, SqueezedNameIsTheOneVornGives) {
  for (const char* host_name :
       {"REPORT.TXT", "memo.doc", "PROG.C", "LETTER.TX", "A.", "README", "archive.tar.gz", "LONGFILENAME.TEXT",
        ".profile", "my file.txt", "caf\xC3\xA9.txt", "X.TQT", "data.tqt", "X.QQQ", "dump.sql", "a.b"}) {
    SCOPED_TRACE(host_name);
    TempDir dir;
    write_file(dir.file(host_name), "some text\n");
    RunOptions o;
    o.cwd = dir.path();
    const RunResult r = run_program(vorn_path(), {host_name}, o);
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> made = made_beside(dir, host_name);
    const std::string name = library_squeezed_name(host_name);
    if (name.empty()) {
      EXPECT_EQ(made, std::vector<std::string>{});
      EXPECT_EQ(r.err, crlf(std::string("\n") + host_name + " ignored ( already squeezed?)"));
    } else {
      EXPECT_EQ(made, std::vector<std::string>{name});
    }
  }
}

TEST(LibraryNames, NamesAreGivenOnlyWhereTheyFitWhole) {
  char out[16];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(vorn_squeezed_name("REPORT.TXT", out, 10), 10u);  // no room for the NUL
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(vorn_squeezed_name("REPORT.TXT", out, 11), 10u);
  EXPECT_STREQ(out, "REPORT.TQT");
  EXPECT_EQ(vorn_squeezed_name("", out, sizeof out), 0u);
  EXPECT_EQ(vorn_squeezed_name(nullptr, out, sizeof out), 0u);
  // A host file's name is taken whole: a colon is no drive there.
  EXPECT_EQ(library_squeezed_name("a:b.txt"), "a:b.tQt");

  std::memset(out, '#', sizeof out);
  EXPECT_EQ(vorn_restore_name("C:\\DOS\\X.TXT", 12, out, 5), 5u);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(vorn_restore_name("C:\\DOS\\X.TXT", 12, out, 6), 5u);
  EXPECT_STREQ(out, "X.TXT");
  EXPECT_EQ(vorn_restore_name(nullptr, 3, out, sizeof out), 0u);
  EXPECT_EQ(vorn_restore_name(nullptr, 0, out, sizeof out), 0u);     // nothing stored: no name
  EXPECT_EQ(vorn_restore_name("A.TXT\0B", 7, out, sizeof out), 0u);  // a NUL is a control byte
  EXPECT_EQ(vorn_shown_name(nullptr, 2, out, sizeof out), 0u);
  EXPECT_STREQ(vorn_name_refusal(nullptr, 0), "no file name stored");
  EXPECT_STREQ(vorn_name_refusal(nullptr, 3), "bad argument");
}

// Each stored name is restored by the built unvorn: the file it writes is
// the library's name, a refusal is the library's 0, and its message shows
// the name as vorn_shown_name does, with vorn_name_refusal's reason.
TEST(LibraryNames, RestoreAndShownNamesAreTheOnesUnvornUses) {
  const std::string stored_names[] = {"REPORT.TXT",
                                      "report.txt",
                                      "../../etc/passwd",
                                      "C:\\DOS\\COMMAND.COM",
                                      "b:NOTES.TXT",
                                      "a:b:c",
                                      "1:x",
                                      "caf\xC3\xA9.txt",
                                      "CAF\x90.TXT",
                                      "\x9B\xE1\xFF",
                                      "\xC0\xAF",
                                      "...",
                                      "dir/",
                                      "C:",
                                      ".",
                                      "..",
                                      "x/..",
                                      "bad\nname",
                                      "esc\x1B[2J",
                                      "del\x7F",
                                      "csi\xC2\x9B",
                                      "nel\xC2\x85",
                                      "nbsp\xC2\xA0"};
  for (const std::string& stored : stored_names) {
    SCOPED_TRACE(hex(stored));
    TempDir dir;
    write_file(dir.file("in.tQt"), squeezed("restored\n", stored, nullptr));
    RunOptions o;
    o.cwd = dir.path();
    const RunResult r = run_program(unvorn_path(), {"in.tQt"}, o);
    const std::vector<std::string> made = made_beside(dir, "in.tQt");
    const std::string name = library_restore_name(stored);
    if (name.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(made, std::vector<std::string>{});
      const char* refusal = vorn_name_refusal(stored.data(), stored.size());
      ASSERT_NE(refusal, nullptr);
      EXPECT_EQ(r.err,
                "unvorn: in.tQt: " + library_shown_name(stored) + ": " + refusal + " (use -c to restore the bytes)\n");
    } else {
      EXPECT_EQ(vorn_name_refusal(stored.data(), stored.size()), nullptr);
      EXPECT_EQ(made, std::vector<std::string>{name});
      EXPECT_EQ(read_file(dir.file(name)), "restored\n");
    }
  }
  EXPECT_EQ(library_shown_name("CAF\x90\x1B"), "CAF\xC3\x89?");
}

// Text of any kind keeps its bytes but for its control characters.
TEST(LibraryNames, ShownTextKeepsBytesButControls) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"a\x1B]0;title\x07"
       "b",
       "a?]0;title?b"},
      {"\x9B"
       "2J",
       "?2J"},
      {"\xC2\x9B"
       "2J",
       "?2J"},
      {"caf\xC3\xA9 \x82", "caf\xC3\xA9 ?"},
      {"\xFF\xA0", "\xFF\xA0"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string shown(vorn_shown_text(c.text.data(), c.text.size(), nullptr, 0) + 1, 'x');
    shown.resize(vorn_shown_text(c.text.data(), c.text.size(), shown.data(), shown.size()));
    EXPECT_EQ(hex(shown), hex(c.shown)) << hex(c.text);
  }
  EXPECT_EQ(vorn_shown_text(nullptr, 1, nullptr, 0), 0u);
}

// Local instants by their fields, as mktime reads them in the process's zone.
time_t local(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm = local_fields(year, month, day, hour, minute, second);
  return mktime(&tm);
}

// vorn squeezes a file of each modification time: its trailer holds the
// library's words, or zero words where the library refuses the instant.
TEST(LibraryStamps, StampFromTimeIsWhatVornStores) {
  for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "America/New_York"}) {
    ScopedTimeZone scoped(zone);
    for (const time_t t : {local(1985, 1, 1, 12, 0, 0), local(2024, 2, 29, 23, 59, 59), local(1980, 1, 1, 0, 0, 0),
                           local(2107, 12, 31, 23, 59, 59), local(1979, 12, 31, 23, 59, 59), local(2108, 1, 1, 0, 0, 0),
                           local(2001, 7, 14, 3, 17, 31)}) {
      SCOPED_TRACE(std::string(zone) + " " + std::to_string(static_cast<long long>(t)));
      TempDir dir;
      write_file(dir.file("IN.TXT"), "dated\n");
      set_mtime(dir.file("IN.TXT"), static_cast<long long>(t));
      RunOptions o;
      o.cwd = dir.path();
      o.env = {{"TZ", zone}};
      ASSERT_EQ(run_program(vorn_path(), {"IN.TXT"}, o).status, 0);
      const std::string file = read_file(dir.file("IN.TQT"));
      ASSERT_GE(file.size(), 8u);
      const std::string trailer = file.substr(file.size() - 8);
      vorn_stamp stamp = {1, 1};
      const vorn_status status = vorn_stamp_from_time(t, &stamp);
      if (status == VORN_OK) {
        const std::string words = {static_cast<char>(stamp.date & 0xFF), static_cast<char>(stamp.date >> 8),
                                   static_cast<char>(stamp.time & 0xFF), static_cast<char>(stamp.time >> 8)};
        EXPECT_EQ(hex(trailer.substr(2, 4)), hex(words));
      } else {
        EXPECT_EQ(status, VORN_BAD_ARGUMENT);
        EXPECT_EQ(hex(trailer.substr(2, 4)), "00 00 00 00");
      }
    }
  }
  EXPECT_EQ(vorn_stamp_from_time(0, nullptr), VORN_BAD_ARGUMENT);
}

// unvorn restores a member of each stamp: the file's time is the
// library's, and words the library refuses set no time.
TEST(LibraryStamps, StampToTimeIsTheTimeUnvornSets) {
  struct Case {
    vorn_stamp stamp;
    bool valid;
  } cases[] = {
      {{0x0A21, 0x6000}, true},   // 1 January 1985, 12:00
      {{0x0021, 0x0000}, true},   // 1 January 1980, 00:00
      {{0xFF9F, 0xBF7D}, true},   // 31 December 2107, 23:59:58
      {{0x585D, 0x0000}, true},   // 29 February 2024
      {{0x5A5D, 0x0000}, false},  // 29 February 2025
      {{0x0A20, 0x6000}, false},  // day 0
      {{0x0BA1, 0x6000}, false},  // month 13
      {{0x0A21, 0xC000}, false},  // 24:00
      {{0x0A21, 0x5F80}, false},  // minute 60
      {{0x0A21, 0x601E}, false},  // second 60
      {{0x0000, 0x0000}, false},  // no time stored
  };
  for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    ScopedTimeZone scoped(zone);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(zone) + " " + std::to_string(c.stamp.date) + " " + std::to_string(c.stamp.time));
      TempDir dir;
      write_file(dir.file("in.tQt"), squeezed("dated\n", "OUT.TXT", &c.stamp));
      set_mtime(dir.file("in.tQt"), 1000000000);
      RunOptions o;
      o.cwd = dir.path();
      o.env = {{"TZ", zone}};
      run_program(unvorn_path(), {"in.tQt"}, o);
      ASSERT_TRUE(file_exists(dir.file("OUT.TXT")));
      time_t t = 7;
      const vorn_status status = vorn_stamp_to_time(&c.stamp, &t);
      if (c.valid) {
        EXPECT_EQ(status, VORN_OK);
        EXPECT_EQ(get_mtime(dir.file("OUT.TXT")), static_cast<long long>(t));
      } else {
        EXPECT_EQ(status, VORN_BAD_ARGUMENT);
        EXPECT_EQ(t, 7);
        EXPECT_GT(get_mtime(dir.file("OUT.TXT")), 1500000000);  // the restore's own time
      }
    }
  }
  time_t t;
  const vorn_stamp stamp = {0x0A21, 0x6000};
  EXPECT_EQ(vorn_stamp_to_time(nullptr, &t), VORN_BAD_ARGUMENT);
  EXPECT_EQ(vorn_stamp_to_time(&stamp, nullptr), VORN_BAD_ARGUMENT);
}

// Inputs of many sizes and kinds through one context, in an order that
// makes each follow a very different one: the bytes, sizes and statuses
// of vorn_squeeze every time.
TEST(SqueezeContext, EachSqueezeIsVornSqueezes) {
  std::unique_ptr<vorn_squeezer, void (*)(vorn_squeezer*)> s(vorn_squeezer_new(), vorn_squeezer_free);
  ASSERT_NE(s, nullptr);
  const vorn_stamp stamp = {0x0A21, 0x6000};
  std::vector<std::string> inputs = {"", "A", "AAAA", std::string(300000, 'z'), "hello, world\n"};
  for (std::size_t i = 0; i < 40; ++i) {
    std::string s(1 + i * 997 % 70000, '\0');
    GeneratedBytes(i).read(s.data(), s.size());
    inputs.push_back(s);
  }
  for (int round = 0; round < 2; ++round) {
    for (const std::string& in : inputs) {
      SCOPED_TRACE(in.size());
      const std::string name = "F" + std::to_string(in.size()) + ".TXT";
      const std::string want = squeezed(in, name, round ? &stamp : nullptr);
      std::string got(want.size() + 5, '\0');
      size_t size = 0;
      EXPECT_EQ(vorn_squeezer_squeeze(s.get(), in.data(), in.size(), name.c_str(), round ? &stamp : nullptr, got.data(),
                                      got.size(), &size),
                VORN_OK);
      got.resize(size);
      EXPECT_EQ(got, want);
      // Too small a buffer: the size needed, as vorn_squeeze says it.
      EXPECT_EQ(vorn_squeezer_squeeze(s.get(), in.data(), in.size(), name.c_str(), nullptr, got.data(), want.size() - 1,
                                      &size),
                VORN_OUTPUT_TOO_SMALL);
      EXPECT_EQ(size, want.size());
    }
  }
  char out[64];
  size_t size = 0;
  EXPECT_EQ(vorn_squeezer_squeeze(nullptr, "x", 1, "X", nullptr, out, sizeof out, &size), VORN_BAD_ARGUMENT);
  EXPECT_EQ(vorn_squeezer_squeeze(s.get(), nullptr, 1, "X", nullptr, out, sizeof out, &size), VORN_BAD_ARGUMENT);
  EXPECT_EQ(vorn_squeezer_squeeze(s.get(), "x", 1, "", nullptr, out, sizeof out, &size), VORN_BAD_ARGUMENT);
  EXPECT_EQ(vorn_squeezer_squeeze(s.get(), "x", 1, "X", nullptr, nullptr, 0, &size), VORN_BAD_ARGUMENT);
  EXPECT_EQ(vorn_squeezer_squeeze(s.get(), "x", 1, "X", nullptr, out, sizeof out, nullptr), VORN_BAD_ARGUMENT);
  vorn_squeezer_free(nullptr);
}

}  // namespace
