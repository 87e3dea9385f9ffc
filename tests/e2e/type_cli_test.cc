// type as a user runs it: in a fresh folder, standard output and standard
// error compared byte for byte, and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Drives the type program as a child process and checks what each stream receives. A test fills
// its own temporary folder, hands it to run_type, which makes that folder the current one, and
// compares the result with texts put together from banner and crlf. Banners, name lines and
// messages are expected on standard error and file contents on standard output, so order is
// checked within a stream but not between the two. A name that cannot be listed leaves status 0;
// status 1 is expected for a call without names and for a failed write.
std::string banner(const std::string& name) {
  return crlf("\n\n======================== Listing " + name + " ========================\n");
}

// The options come by value and only cwd is overwritten, so a caller's environment or redirection
// survives while its own cwd would be lost.
RunResult run_type(const TempDir& dir, const std::vector<std::string>& args, RunOptions options = {}) {
  options.cwd = dir.path();
  return run_program(type_path(), args, options);
}

// The format's worked example: A.TXT holding the one byte 0x41.
const std::string A_TQT = golden_file("examples/A.TQT");

}  // namespace

// Status 1 sets this call apart from one whose names all fail to open, which still ends with 0.
TEST(TypeCommandLine, NoNameGivesTheUsageLineAndStatus1) {
  TempDir dir;
  RunResult r = run_type(dir, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Usage: type name ...\r\n");
}

// The expected texts are spelled out with their CR LF pairs, so this test holds even if banner()
// or crlf() changes. The folder list shows that a listing leaves no file behind.
TEST(TypeCommandLine, BannerOnStandardErrorContentsOnStandardOutput) {
  TempDir dir;
  write_file(dir.file("x.txt"), "line 1\nline 2\n");
  RunResult r = run_type(dir, {"x.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\r\n\r\n======================== Listing x.txt ========================\r\n");
  EXPECT_EQ(r.out, "line 1\r\nline 2\r\n");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"x.txt"});
}

// Each LF gains a CR even where one stands before it, so 0D 0A comes out as 0D 0D 0A. Neither 0x1A
// nor NUL ends the listing.
TEST(TypeCommandLine, PlainBytesPassUnchangedExceptLineFeeds) {
  TempDir dir;
  // The literal is split after \x1A because a hex escape takes in every hex digit that follows,
  // and "after" begins with two of them.
  static const char bytes[] =
      "dos\r\nline\x1A"
      "after eof mark\0nul\n";
  static const char listed[] =
      "dos\r\r\nline\x1A"
      "after eof mark\0nul\r\n";
  // The explicit length keeps the NUL inside the data, where a plain C string would stop; the 1
  // taken off is the literal's own terminator.
  write_file(dir.file("p.bin"), std::string(bytes, sizeof bytes - 1));
  RunResult r = run_type(dir, {"p.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(hex(r.out), hex(std::string(listed, sizeof listed - 1)));
}

// An empty file counts as opened: no message follows its banner and the status stays 0.
TEST(TypeCommandLine, EmptyFileGivesOnlyItsBanner) {
  TempDir dir;
  write_file(dir.file("e.txt"), "");
  RunResult r = run_type(dir, {"e.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner("e.txt"));
  EXPECT_EQ(r.out, "");
}

// The message stands under the missing file's own banner, and the third name is still listed. On
// standard output nothing marks the gap.
TEST(TypeCommandLine, MissingFileBetweenTwoOthers) {
  TempDir dir;
  write_file(dir.file("one.txt"), "first\n");
  write_file(dir.file("three.txt"), "third\n");
  RunResult r = run_type(dir, {"one.txt", "two.txt", "three.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner("one.txt") + banner("two.txt") + crlf("Can't open two.txt\n") + banner("three.txt"));
  EXPECT_EQ(r.out, crlf("first\nthird\n"));
}

// The name line has the argument as typed on the left and the stored name on the right. The stored
// byte has no line end, so the two listings join as "AA".
TEST(TypeCommandLine, NameGivenTwiceIsListedTwice) {
  TempDir dir;
  write_file(dir.file("a.tqt"), A_TQT);
  RunResult r = run_type(dir, {"a.tqt", "a.tqt"});
  EXPECT_EQ(r.status, 0);
  std::string one = banner("a.tqt") + crlf("\na.tqt -> A.TXT\n\n");
  EXPECT_EQ(r.err, one + one);
  EXPECT_EQ(r.out, "AA");
}

// Each name gets a run of its own. For longnamexyz.txtt the first eight characters, longname, and
// the first three of the extension, txt, lead to longname.txt.
TEST(TypeCommandLine, WhichNamesOpen) {
  TempDir dir;
  write_file(dir.file("report.txt"), "report\n");
  write_file(dir.file("longname.txt"), "long\n");
  mkdir(dir.file("sub").c_str(), 0755);
  write_file(dir.file("sub/x.txt"), "in sub\n");
  struct Case {
    std::string name;
    std::string out;
    std::string err_after_banner;
  };
  const Case cases[] = {
      {"REPORT.TXT", "report\n", ""},           // DOS lookup: upper case finds report.txt
      {"longnamexyz.txtt", "long\n", ""},       // cut to 8.3 as DOS does
      {"sub/x.txt", "in sub\n", ""},            // a host path
      {dir.file("sub/x.txt"), "in sub\n", ""},  // an absolute host path
      {"sub", "", "Can't open sub\n"},          // a directory is no file
      {"nothing.txt", "", "Can't open nothing.txt\n"},
      {"c:report.txt", "", "Can't open c:report.txt\n"},  // drive C: is not mapped
  };
  // The banner repeats the name as typed even when the lookup opens a file spelled differently:
  // REPORT.TXT is announced, report.txt is read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run_type(dir, {c.name});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, crlf(c.out));
    EXPECT_EQ(r.err, banner(c.name) + crlf(c.err_after_banner));
  }
}

// The file exists only in the mapped folder, so a lookup in the current folder would end in "Can't
// open". Both the drive letter and the name are tried in either case.
TEST(TypeCommandLine, DrivePrefixUsesTheMappedDirectory) {
  TempDir dir, floppy;
  write_file(floppy.file("notes.txt"), "on b\n");
  RunOptions options;
  options.env = {{"DOS_DRIVE_B", floppy.path()}};
  RunResult r = run_type(dir, {"b:notes.txt", "B:NOTES.TXT"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner("b:notes.txt") + banner("B:NOTES.TXT"));
  EXPECT_EQ(r.out, crlf("on b\non b\n"));
}

// Only the squeezed file gets a name line. Its four bytes end without a line feed, so the plain
// text follows directly on standard output.
TEST(TypeCommandLine, SqueezedFileIsExpandedUnderItsNameLine) {
  TempDir dir;
  // B.TXT: four bytes 41 through the repeat mark.
  write_file(dir.file("B.TQT"), golden_file("examples/B.TQT"));
  write_file(dir.file("plain.txt"), "plain\n");
  RunResult r = run_type(dir, {"B.TQT", "plain.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner("B.TQT") + crlf("\nB.TQT -> B.TXT\n\n") + banner("plain.txt"));
  EXPECT_EQ(r.out, crlf("AAAAplain\n"));
}

// Both rejected files get a message in place of the name line and add nothing to standard output.
// The sound file after them must decode as if it came first.
TEST(TypeCommandLine, RejectedTreesAreReportedAndTheRunGoesOn) {
  TempDir dir;
  write_file(dir.file("size.tqt"), golden_file("damaged/nodes-257-cut.sq"));
  write_file(dir.file("ref.tqt"), golden_file("damaged/reference-to-node-count.sq"));  // node 1 of 1
  write_file(dir.file("a.tqt"), A_TQT);
  RunResult r = run_type(dir, {"size.tqt", "ref.tqt", "a.tqt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner("size.tqt") + crlf("size.tqt has invalid decode tree size\n") + banner("ref.tqt") +
                       crlf("ref.tqt has invalid decode tree\n") + banner("a.tqt") + crlf("\na.tqt -> A.TXT\n\n"));
  EXPECT_EQ(r.out, "A");
}

// The name is far longer than 8.3, yet it opens uncut and appears in full in both the banner and
// the message.
TEST(TypeCommandLine, LongHostNameIsShownWhole) {
  TempDir dir;
  const std::string name(200, 'q');
  write_file(dir.file(name), golden_file("damaged/nodes-minus-1-cut.sq"));
  RunResult r = run_type(dir, {name});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner(name) + crlf(name + " has invalid decode tree size\n"));
}

// The count 3 after the mark 90 includes the byte before it, so two copies are added: two NULs,
// then Y. What came before carries over from one squeezed file to the next, so the same file gives
// another result as second argument.
TEST(TypeCommandLine, RepeatBeforeTheFirstByteCopiesWhatCameBefore) {
  // Nodes: 0 -> (90, node 1), 1 -> (03, node 2), 2 -> ('Y', EOF).
  // Codes: 90 = 0, 03 = 10, Y = 110, EOF = 111; the stream is 90 03 Y EOF.
  TempDir dir;
  write_file(dir.file("rep.tqt"), golden_file("damaged/repeat-before-y.sq"));
  write_file(dir.file("a.tqt"), A_TQT);
  // At the start of a run the byte to copy is 0.
  RunResult first = run_type(dir, {"rep.tqt"});
  EXPECT_EQ(first.err, banner("rep.tqt") + crlf("\nrep.tqt -> R\n\n"));
  // The length 3 is needed because the literal starts with NUL and would otherwise make an empty
  // string.
  EXPECT_EQ(hex(first.out), hex(std::string("\0\0Y", 3)));
  // After another squeezed file it is the end of input, which ends the listing.
  RunResult after = run_type(dir, {"a.tqt", "rep.tqt"});
  EXPECT_EQ(hex(after.out), hex("A"));
  EXPECT_EQ(after.status, 0);
}

// /dev/full opens normally and fails on writing. The second name has no banner in the expected
// text, so the failure must be noticed before the next file starts, even after a single byte of
// output. The name line is already out by then.
TEST(TypeFailures, WriteErrorOnStandardOutputEndsTheRun) {
  TempDir dir;
  write_file(dir.file("x.txt"), "some text\n");
  write_file(dir.file("a.tqt"), A_TQT);
  for (const std::string first : {"x.txt", "a.tqt"}) {
    SCOPED_TRACE(first);
    RunOptions options;
    options.stdout_path = "/dev/full";
    RunResult r = run_type(dir, {first, "x.txt"}, options);
    EXPECT_EQ(r.status, 1);
    std::string name_line = first == "a.tqt" ? crlf("\na.tqt -> A.TXT\n\n") : "";
    EXPECT_EQ(r.err, banner(first) + name_line + crlf("type: write error\n"));
  }
}

// With this much output the failure may come while contents are still being copied; the message
// must appear exactly once all the same.
TEST(TypeFailures, WriteErrorInTheMiddleOfALongListing) {
  TempDir dir;
  write_file(dir.file("big.txt"), std::string(300000, 'z'));
  RunOptions options;
  options.stdout_path = "/dev/full";
  RunResult r = run_type(dir, {"big.txt"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner("big.txt") + crlf("type: write error\n"));
}

// Unlike a failed write, a failed read concerns one file only: it has its own message, the next
// name is listed and the status stays 0.
TEST(TypeFailures, ReadErrorIsReportedAndTheRunGoesOn) {
  // Reading /proc/self/mem at offset 0 fails: a regular file whose reads err.
  if (!std::ifstream("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem here";
  TempDir dir;
  write_file(dir.file("x.txt"), "after\n");
  RunResult r = run_type(dir, {"/proc/self/mem", "x.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner("/proc/self/mem") + crlf("Can't read /proc/self/mem\n") + banner("x.txt"));
  EXPECT_EQ(r.out, crlf("after\n"));
}
