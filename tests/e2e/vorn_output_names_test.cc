// The name each argument's squeezed file gets, or its refusal, as vorn
// shows it and as it leaves it on disk: drive A: is the run's folder, B:
// and C: are mapped folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

struct NameCase {
  std::vector<std::string> args;
  const char* input;   // drive letter and host name of the file made first ("A:REPORT.TXT")
  const char* shown;   // the input name in vorn's messages; "" when refused
  const char* output;  // the output name shown ("B:X.TQT" lands on B:), or the refusal message
};

const NameCase NAME_CASES[] = {
    {{"REPORT.TXT"}, "A:REPORT.TXT", "REPORT.TXT", "REPORT.TQT"},
    {{"memo.doc"}, "A:memo.doc", "memo.doc", "memo.dQc"},
    {{"PROG.C"}, "A:PROG.C", "PROG.C", "PROG.CQ"},  // one-letter extension gains a Q
    {{"LETTER.TX"}, "A:LETTER.TX", "LETTER.TX", "LETTER.TQ"},
    {{"A."}, "A:A.", "A.", "A.QQQ"},  // a trailing dot is cut first
    {{"README"}, "A:README", "README", "README.QQQ"},
    {{"archive.tar.gz"}, "A:archive.tar.gz", "archive.tar.gz", "archive.tQr.gz"},  // first dot counts
    {{"LONGFILENAME.TEXT"}, "A:LONGFILENAME.TEXT", "LONGFILENAME.TEXT", "LONGFILENAME.TQXT"},
    {{"b:REPORT.TXT"}, "B:REPORT.TXT", "b:REPORT.TXT", "REPORT.TQT"},  // the input's drive never carries over
    {{"b:", "PROG.C"}, "A:PROG.C", "PROG.C", "B:PROG.CQ"},
    {{"sub/PROG.C"}, "A:PROG.C", "PROG.C", "PROG.CQ"},
    {{"C:\\DOCS\\MEMO.DOC"}, "C:MEMO.DOC", "C:MEMO.DOC", "MEMO.DQC"},
    {{"b:", "\\DOCS\\README"}, "A:README", "README", "B:README.QQQ"},
    {{"X.TQT"}, "A:X.TQT", "", "\nX.TQT ignored ( already squeezed?)"},
    {{"data.tqt"}, "A:data.tqt", "", "\ndata.tqt ignored ( already squeezed?)"},
    {{"X.QQQ"}, "A:X.QQQ", "", "\nX.QQQ ignored ( already squeezed?)"},
    {{"b:dump.sql"}, "B:dump.sql", "", "\nb:dump.sql ignored ( already squeezed?)"},
    {{"C:\\OLD\\A.TQT"}, "C:A.TQT", "", "\nC:A.TQT ignored ( already squeezed?)"},
};

TEST(VornOutputNames, EachArgumentGetsItsNameOrIsRefused) {
  for (const NameCase& c : NAME_CASES) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempDir a, b, drive_c;
    const TempDir* drives[] = {&a, &b, &drive_c};
    const std::string input = c.input;
    const TempDir& home = *drives[input[0] - 'A'];
    write_file(home.file(input.substr(2)), "some text\n");

    RunOptions o;
    o.cwd = a.path();
    o.env = {{"DOS_DRIVE_B", b.path()}, {"DOS_DRIVE_C", drive_c.path()}};
    RunResult r = run_program(vorn_path(), c.args, o);
    EXPECT_EQ(r.status, 0);
    const bool drive_argument = c.args[0] == "b:";
    EXPECT_EQ(r.out, drive_argument ? crlf("\nOutput drive = B:") : "");

    std::vector<std::string> a_files = {input.substr(2)};
    if (home.path() != a.path()) a_files.clear();
    if (*c.shown == '\0') {
      EXPECT_EQ(r.err, crlf(c.output));
    } else {
      EXPECT_EQ(r.err,
                crlf(std::string("\nvorn: ") + c.shown + " -> " + c.output + ": reading, analyzing, squeezing, done."));
      std::string output = c.output;
      const bool on_b = output.rfind("B:", 0) == 0;
      const TempDir& where = on_b ? b : a;
      const std::string name = on_b ? output.substr(2) : output;
      // The header stores the input's name without its drive.
      const std::string squeezed = read_file(where.file(name));
      std::string stored = c.shown;
      if (stored.size() >= 2 && stored[1] == ':') stored.erase(0, 2);
      EXPECT_EQ(squeezed.substr(0, 2), "\x76\xFF");
      EXPECT_EQ(squeezed.substr(4, stored.size() + 1), stored + std::string(1, '\0'));
      if (!on_b) a_files.push_back(name);
    }
    std::sort(a_files.begin(), a_files.end());
    EXPECT_EQ(list_dir(a.path()), a_files);
  }
}

}  // namespace
