// Exit statuses that a script meets: a stream that carries only messages
// changes neither status nor output when it fails, and the DOS statuses
// of vorn's expansion failure stay as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

TEST(ExitStatus, LostMessagesChangeNothing) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    bool stdout_full;    // else standard error is full
    const char* listed;  // what standard output must show; null when it is full
  } cases[] = {
      {"vorn", {"b:", "X.TXT"}, true, nullptr},  // standard output carries only "Output drive = B:"
      {"vorn", {"X.TXT"}, false, ""},
      {"vorn", {"b:", "X.TXT"}, false, "\nOutput drive = B:"},
      {"type", {"X.TXT"}, false, "plain text\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + (c.stdout_full ? " >/dev/full" : " 2>/dev/full"));
    TempDir dir, b;
    write_file(dir.file("X.TXT"), "plain text\n");
    RunOptions o;
    o.cwd = dir.path();
    o.env = {{"DOS_DRIVE_B", b.path()}};
    (c.stdout_full ? o.stdout_path : o.stderr_path) = "/dev/full";
    const bool vorn = std::string(c.program) == "vorn";
    RunResult r = run_program(vorn ? vorn_path() : type_path(), c.args, o);
    EXPECT_EQ(r.status, 0);
    if (c.listed) {
      EXPECT_EQ(r.out, crlf(c.listed));
    }
    if (c.stdout_full) {
      EXPECT_EQ(r.err, crlf("\nvorn: X.TXT -> B:X.TQT: reading, analyzing, squeezing, done."));
    }
    if (vorn) {
      // The squeezed file is complete: type lists it back.
      const TempDir& out_dir = c.args[0] == "b:" ? b : dir;
      RunOptions t;
      t.cwd = out_dir.path();
      EXPECT_EQ(run_program(type_path(), {"X.TQT"}, t).out, crlf("plain text\n"));
    }
  }
}

TEST(ExitStatus, TooManyFoundNamesIsWildexpErrorWithStatus0) {
  TempDir dir;
  for (int i = 0; i < 512; ++i) write_file(dir.file("F" + std::to_string(i) + ".TXT"), "x");
  RunOptions o;
  o.cwd = dir.path();
  RunResult r = run_program(vorn_path(), {"*.TXT"}, o);
  // As on DOS: the run ends with status 0, and nothing is squeezed.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, crlf("\nWildexp ERROR"));
  EXPECT_EQ(list_dir(dir.path()).size(), 512u);
}

}  // namespace
