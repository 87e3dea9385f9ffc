// vorn as a user meets it: run in a fresh folder, check both streams byte
// for byte, the status, and the files left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// 1985-01-01 12:00:00 UTC (the tests run with TZ=UTC): date 0A21, time 6000.
constexpr long long STAMP_1985 = 473428800;
// Four little-endian words: FF77, the date 0A21, the time 6000, and their sum cut to 16 bits. FF77
// + 0A21 + 6000 = 16998, which leaves 6998, stored as 98 69.
const std::string TRAILER_1985 = unhex("77 FF 21 0A 00 60 98 69");

const std::string BANNER = crlf(
    "Advanced file squeezer version 2.01  20 Oct 84 (ZRT)\n"
    "Originally by Quillmore\n"
    "Usage: vorn [d:] [d:]afn.aft ...\n");

// The line has no line break after "done.", because the next message brings its own leading one. A
// run's expected standard error is therefore just these strings joined in argument order.
std::string progress(const std::string& in, const std::string& out) {
  return crlf("\nvorn: " + in + " -> " + out + ": reading, analyzing, squeezing, done.");
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own empty
// folder. The helpers work in that folder unless told otherwise.
class Vorn : public ::testing::Test {
 protected:
  // The options are taken by value, so filling in the folder never changes the caller's copy. A
  // cwd the caller has set is kept.
  RunResult vorn(const std::vector<std::string>& args, RunOptions o = {}) {
    if (o.cwd.empty()) o.cwd = dir.path();
    return run_program(vorn_path(), args, o);
  }
  // Lists a file back with the built type; answers what it wrote on standard output.
  std::string type_back(const std::string& name, const std::string& cwd = "") {
    RunOptions o;
    o.cwd = cwd.empty() ? dir.path() : cwd;
    RunResult r = run_program(type_path(), {name}, o);
    // EXPECT rather than ASSERT, since the fatal form needs a function that returns void.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // The fixed default time makes the date and time words in the squeezed file's trailer
  // predictable.
  void make(const std::string& name, const std::string& bytes, long long mtime = STAMP_1985) {
    write_file(dir.file(name), bytes);
    // Must come after the write, which would set the time to now.
    set_mtime(dir.file(name), mtime);
  }
  TempDir dir;
};

TEST_F(Vorn, NoArgumentsPrintsBannerAndUsage) {
  RunResult r = vorn({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, BANNER);
}

TEST_F(Vorn, FormatExamplesComeOutByteForByte) {
  struct Case {
    const char* name;
    std::string input;
  } cases[] = {{"E.TXT", ""}, {"A.TXT", "\x41"}, {"B.TXT", "AAAA"}, {"C.TXT", "\x90"}};
  for (const auto& c : cases) {
    make(c.name, c.input);
    // Keeps the letter and the dot: "E.TXT" gives "E." and so "E.TQT".
    std::string out_name = std::string(c.name, 2) + "TQT";
    RunResult r = vorn({c.name});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, progress(c.name, out_name));
    // The comparison covers the whole file, trailer included, so it holds only while the inputs
    // carry the stamp the golden files were made with.
    EXPECT_EQ(hex(read_file(dir.file(out_name))), hex(golden_file("examples/" + out_name))) << c.name;
    EXPECT_EQ(get_mtime(dir.file(out_name)), STAMP_1985);
    EXPECT_EQ(type_back(out_name), crlf(c.input));
  }
}

TEST_F(Vorn, StampTrailerAndFileTimeFollowTheInput) {
  // 2024-02-29 23:59:59 UTC: odd seconds round down to the DOS 2-second grain.
  const long long when = 1709251199;
  make("LEAP.DAT", "some bytes\n", when);
  ASSERT_EQ(vorn({"LEAP.DAT"}).status, 0);
  std::string sq = read_file(dir.file("LEAP.DQT"));
  // Has to stop the test here: with fewer than 8 bytes, size() - 8 below would wrap round and
  // substr would throw.
  ASSERT_GE(sq.size(), 8u);
  // date: (2024-1980)<<9 | 2<<5 | 29 = 0x585D; time: 23<<11 | 59<<5 | 29 = 0xBF7D
  EXPECT_EQ(hex(sq.substr(sq.size() - 8)), "77 FF 5D 58 7D BF 51 17");
  // The output takes its time from the rounded stamp: 29 units of two seconds are 58 seconds, one
  // less than the input's 59.
  EXPECT_EQ(get_mtime(dir.file("LEAP.DQT")), when - 1);
}

// DOS dates start in 1980, so the two 1970 times have no stamp. The order matters: OLD2 comes
// after GOOD, so a stamp kept over from GOOD would show up in OLD2's trailer.
TEST_F(Vorn, UnreadableStampGivesZeroWordsNeverAnEarlierFilesStamp) {
  make("OLD1.TXT", "from 1970\n", 0);
  make("GOOD.TXT", "from 1985\n");
  make("OLD2.TXT", "from 1970 too\n", 86400);
  RunResult r = vorn({"OLD1.TXT", "GOOD.TXT", "OLD2.TXT"});
  EXPECT_EQ(r.status, 0);
  // No leading line break: this message follows "done." on the same line.
  const std::string no_stamp = crlf("vorn: Error getting filestamp.\n");
  EXPECT_EQ(r.err, progress("OLD1.TXT", "OLD1.TQT") + no_stamp + progress("GOOD.TXT", "GOOD.TQT") +
                       progress("OLD2.TXT", "OLD2.TQT") + no_stamp);
  // With zero date and time words the sum is FF77 alone, so the trailer ends with the bytes it
  // starts with.
  const std::string zero_trailer = unhex("77 FF 00 00 00 00 77 FF");
  for (const char* name : {"OLD1.TQT", "OLD2.TQT"}) {
    std::string sq = read_file(dir.file(name));
    ASSERT_GE(sq.size(), 8u);
    EXPECT_EQ(hex(sq.substr(sq.size() - 8)), hex(zero_trailer)) << name;
    EXPECT_GT(get_mtime(dir.file(name)), STAMP_1985) << name;  // left as written
  }
  std::string good = read_file(dir.file("GOOD.TQT"));
  EXPECT_EQ(hex(good.substr(good.size() - 8)), hex(TRAILER_1985));
  EXPECT_EQ(type_back("OLD2.TQT"), crlf("from 1970 too\n"));
}

TEST_F(Vorn, StandardOutputSwitch) {
  make("x.txt", "line one\nline two\n");
  make("y.txt", std::string(1000, 'y'));
  // A lone dash counts as an argument, so there is no usage text, and with no file named there is
  // nothing to do.
  RunResult alone = vorn({"-"});
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err, "");

  // The dash stands between the names yet holds for both: x.txt, named before it, leaves no file
  // either.
  RunResult r = vorn({"x.txt", "-", "y.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, progress("x.txt", "x.tQt") + progress("y.txt", "y.tQt"));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"x.txt", "y.txt"}));
  // Both squeezed files, back to back and untranslated: squeeze each to a file
  // and compare.
  TempDir other;
  write_file(other.file("x.txt"), read_file(dir.file("x.txt")));
  write_file(other.file("y.txt"), read_file(dir.file("y.txt")));
  // The trailers hold the files' times, so the copies need the same stamps for the bytes to agree.
  set_mtime(other.file("x.txt"), STAMP_1985);
  set_mtime(other.file("y.txt"), STAMP_1985);
  RunOptions o;
  o.cwd = other.path();
  ASSERT_EQ(run_program(vorn_path(), {"x.txt", "y.txt"}, o).status, 0);
  EXPECT_EQ(hex(r.out), hex(read_file(other.file("x.tQt")) + read_file(other.file("y.tQt"))));
}

TEST_F(Vorn, OutputDriveArguments) {
  TempDir b;
  make("a.txt", "alpha\n");
  make("c.txt", "gamma\n");
  RunOptions o;
  o.env = {{"DOS_DRIVE_B", b.path()}};
  // Unlike the dash, a drive argument holds only for the names after it: a.txt stays in the run's
  // folder and c.txt goes to B:.
  RunResult r = vorn({"a.txt", "b:", "c.txt"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, crlf("\nOutput drive = B:"));
  EXPECT_EQ(r.err, progress("a.txt", "a.tQt") + progress("c.txt", "B:c.tQt"));
  EXPECT_TRUE(file_exists(dir.file("a.tQt")));
  EXPECT_FALSE(file_exists(dir.file("c.tQt")));
  EXPECT_EQ(list_dir(b.path()), std::vector<std::string>{"c.tQt"});
  EXPECT_EQ(type_back("c.tQt", b.path()), crlf("gamma\n"));

  RunResult c = vorn({"c:"});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, crlf("\nOutput drive = C:"));
  EXPECT_EQ(c.err, "");
}

TEST_F(Vorn, OutputDriveMessageGoesToStandardErrorWithDash) {
  TempDir b;
  make("a.txt", "alpha\n");
  RunOptions o;
  o.env = {{"DOS_DRIVE_B", b.path()}};
  RunResult r = vorn({"-", "b:", "a.txt"}, o);
  EXPECT_EQ(r.status, 0);
  // Standard output carries the squeezed bytes, so the drive message must keep out of it. B: still
  // shows in the output name although nothing is written there.
  EXPECT_EQ(r.err, crlf("\nOutput drive = B:") + progress("a.txt", "B:a.tQt"));
  EXPECT_EQ(r.out.substr(0, 2), "\x76\xFF");
  EXPECT_TRUE(list_dir(b.path()).empty());
}

TEST_F(Vorn, UnmappedDriveCannotCreate) {
  make("x.txt", "x");
  RunResult r = vorn({"q:", "x.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, crlf("\nOutput drive = Q:"));
  // The input opens, but creating the output fails before "reading" is shown. The failure leaves
  // the status at 0.
  EXPECT_EQ(r.err, crlf("\nvorn: x.txt -> Q:x.tQt: vorn: can't create Q:x.tQt\n"));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"x.txt"});
}

TEST_F(Vorn, RefusedArguments) {
  make("X.TQT", "already");
  // data.tqt does not exist and still gets the "already squeezed" answer: the refusal goes by the
  // name alone, before any file is opened.
  RunResult r = vorn({"1:FILE", "X.TQT", "data.tqt", "nope.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, crlf("\nERROR - Ignoring 1:FILE\nX.TQT ignored ( already squeezed?)"
                        "\ndata.tqt ignored ( already squeezed?)"
                        "\nvorn: nope.txt -> nope.tQt: vorn: can't open nope.txt\n"));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"X.TQT"});
}

TEST_F(Vorn, DashNamesAndPathsAreFileNames) {
  make("-x", "dash");
  make("F.TXT", "eff");
  // Only a dash by itself is the switch; "-x" is a file name, and having no extension it gets
  // .QQQ.
  RunResult r = vorn({"-x", "C:\\SUB\\F.TXT", "sub/F.TXT"});
  EXPECT_EQ(r.status, 0);
  // C: is not mapped, so its file cannot be opened; the slash form finds F.TXT here.
  EXPECT_EQ(r.err, progress("-x", "-x.QQQ") + crlf("\nvorn: C:F.TXT -> F.TQT: vorn: can't open C:F.TXT\n") +
                       progress("F.TXT", "F.TQT"));
  EXPECT_EQ(type_back("-x.QQQ"), crlf("dash"));
  std::string sq = read_file(dir.file("F.TQT"));
  // The explicit length keeps the closing zero byte in the comparison.
  EXPECT_EQ(sq.substr(4, 6), std::string("F.TXT\0", 6));  // the stored name has no path
}

TEST_F(Vorn, PathOnAMappedDriveUsesItsCurrentDirectory) {
  TempDir c;
  write_file(c.file("F.TXT"), "on c\n");
  set_mtime(c.file("F.TXT"), STAMP_1985);
  RunOptions o;
  o.env = {{"DOS_DRIVE_C", c.path()}};
  // The mapped folder has no SUB: the directory part is dropped and F.TXT is found in the folder
  // itself. The output goes to the run's folder, not to C:.
  RunResult r = vorn({"C:\\SUB\\F.TXT"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, progress("C:F.TXT", "F.TQT"));
  std::string sq = read_file(dir.file("F.TQT"));
  EXPECT_EQ(sq.substr(4, 6), std::string("F.TXT\0", 6));
  EXPECT_EQ(type_back("F.TQT"), crlf("on c\n"));
}

TEST_F(Vorn, ExistingOutputIsReplaced) {
  make("r.txt", "new contents\n");
  write_file(dir.file("r.tQt"), "old");
  ASSERT_EQ(vorn({"r.txt"}).status, 0);
  EXPECT_EQ(type_back("r.tQt"), crlf("new contents\n"));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"r.tQt", "r.txt"}));
}

// The output name would be REPORT.TQT, but the existing report.tqt is the same name to DOS. It
// gets the new contents and keeps its spelling, and no second file appears.
TEST_F(Vorn, OutputReplacesTheEntryDosTakesForTheSameName) {
  make("REPORT.TXT", "report\n");
  write_file(dir.file("report.tqt"), "old");
  ASSERT_EQ(vorn({"REPORT.TXT"}).status, 0);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"REPORT.TXT", "report.tqt"}));
  EXPECT_EQ(type_back("report.tqt"), crlf("report\n"));
}

// Arguments were given, so the answer is "No files" with status 0, not the usage text with status
// 1.
TEST_F(Vorn, PatternsThatLeaveNothing) {
  make("a.txt", "a");
  struct Case {
    std::vector<std::string> args;
  } cases[] = {{{"*.ZZZ"}}, {{"!*.*"}}};
  for (const auto& c : cases) {
    RunResult r = vorn(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, crlf("No files\n"));
  }
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"a.txt"});
}

TEST_F(Vorn, PatternSqueezesEveryMatchInDirectoryOrder) {
  make("b.txt", "bee\n");
  make("A.TXT", "ay\n");
  make("c.doc", "not matched\n");
  RunResult r = vorn({"*.TXT"});
  EXPECT_EQ(r.status, 0);
  // A name found by a pattern comes out in capitals: b.txt matches *.TXT, is shown as B.TXT, and
  // so gives B.TQT rather than b.tQt.
  EXPECT_EQ(r.err, progress("A.TXT", "A.TQT") + progress("B.TXT", "B.TQT"));
  EXPECT_EQ(type_back("B.TQT"), crlf("bee\n"));
  EXPECT_EQ(type_back("A.TQT"), crlf("ay\n"));
}

TEST_F(Vorn, NameLongerThanAStoredNameIsRefused) {
  std::string long_name = std::string(124, 'n') + ".txt";  // 128 bytes
  std::string ok_name = std::string(123, 'm') + ".txt";    // 127 bytes
  make(ok_name, "fits\n");
  // The long name is never created, so its message shows that the length is checked before the
  // file is looked for. The run then goes on to the next name.
  RunResult r = vorn({long_name, ok_name});
  EXPECT_EQ(r.status, 0);
  std::string ok_out = std::string(123, 'm') + ".tQt";
  EXPECT_EQ(r.err, crlf("\n" + long_name + " ignored (name too long)") + progress(ok_name, ok_out));
  EXPECT_EQ(type_back(ok_out), crlf("fits\n"));
}

}  // namespace
