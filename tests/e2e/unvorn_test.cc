// unvorn as a user meets it: files squeezed by the built vorn, restored in a
// fresh folder; both streams byte for byte, the status, the files left.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "tests/e2e/unvorn_support.h"
#include "tests/support/generated_data.h"

using namespace unvorn_test;

namespace {

// Counts up from 0 to 255 and back down, giving 512 bytes in which each value occurs twice. Only
// 255 stands next to its equal, in the middle, so the data holds line ends, NUL and 0x1A but no
// long run.
std::string every_byte_value() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  for (int i = 255; i >= 0; --i) s += static_cast<char>(i);
  return s;
}

// The string is sized first because read fills the buffer in place. The generator is built anew on
// each call, so no position carries over from one call to the next.
std::string generated(std::size_t size) {
  std::string s(size, '\0');
  GeneratedBytes(7).read(s.data(), size);
  return s;
}

// Follows links, and the mask drops the file type but keeps the set-id and sticky bits. A failed
// stat yields 0; the callers below all expect a nonzero mode, so a missing file fails their
// checks.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The test framework builds a new fixture object for each test, so each one starts with its own
// empty folder.
class Unvorn : public UnvornTest {};

}  // namespace

TEST_F(Unvorn, RestoresExactBytesNameAndTime) {
  // The run lengths 300, 255 and 256 lie on both sides of 255, the largest count one byte can
  // hold. The strings carry their own length, so the NULs inside the data survive.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"EMPTY.DAT", ""},
      {"ONE.DAT", "A"},
      {"ALL.BIN", every_byte_value()},
      {"LINES.TXT",
       "lf\ncr\rcrlf\r\n\x1a"
       " after eof\n\r\r\n\n"},
      {"MARKS.BIN", std::string(300, '\x90') + "\x90x\x90\x90"},
      {"RUNS.BIN", std::string(300, 'A') + std::string(255, 'B') + std::string(256, 'C') + "AA"},
      {"BIG.DAT", generated(300000)},
  };
  for (const Case& c : cases) {
    // The input has the same name in each round, so the restored file's name can come only from
    // what is stored inside it.
    make("in.sq", squeezed(c.name, c.bytes));
    RunResult r = unvorn({"in.sq"});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // Compared as a plain truth value so that a failure prints the case name and not up to 300000
    // bytes.
    EXPECT_TRUE(read_file(dir.file(c.name)) == c.bytes) << c.name;
    EXPECT_EQ(get_mtime(dir.file(c.name)), STAMP_1985) << c.name;
    // Upper case sorts before lower case, so the restored name comes before in.sq. Comparing the
    // whole listing also catches a leftover temporary file.
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{c.name, "in.sq"}));
    // Without this the next round would find two restored files in its listing.
    unlink(dir.file(c.name).c_str());
  }
}

TEST_F(Unvorn, SeveralSqueezedFilesInOneInputFromAFileAPipeAndStandardInput) {
  std::string a = "first\r\nfile\n", b = every_byte_value();
  // Two complete squeezed files laid end to end, with nothing between them.
  make("ab.sq", squeezed("A.TXT", a) + squeezed("B.BIN", b));
  // Standard input restores to standard output unless -C asks for files.
  std::string from_pipe = "cat " + dir.file("ab.sq") + " | " + unvorn_path() + " -v -C .";
  // The first three cases start unvorn directly; the last needs a shell to get a real pipe, and
  // its -v lines name the source as stdin.
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string stdin_data;
    std::string err;
  } cases[] = {
      {unvorn_path(), {"-C", ".", dir.file("ab.sq")}, "", ""},
      {unvorn_path(), {"-C", "."}, read_file(dir.file("ab.sq")), ""},
      {unvorn_path(), {"-C", ".", "-"}, read_file(dir.file("ab.sq")), ""},
      {"/bin/sh", {"-c", from_pipe}, "", "unvorn: stdin: A.TXT -> A.TXT\nunvorn: stdin: B.BIN -> B.BIN\n"},
  };
  for (const Case& c : cases) {
    // A new target folder for each case, so no file of an earlier case can be met as existing
    // output. The input is therefore named through dir.file and not relative to the working
    // folder.
    TempDir out;
    RunOptions o;
    o.cwd = out.path();
    o.stdin_data = c.stdin_data;
    RunResult r = run_program(c.program, c.args, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(out.file("A.TXT")), a);
    EXPECT_TRUE(read_file(out.file("B.BIN")) == b);
    EXPECT_EQ(get_mtime(out.file("B.BIN")), STAMP_1985);
    EXPECT_EQ(list_dir(out.path()), (std::vector<std::string>{"A.TXT", "B.BIN"}));
  }
  // -c writes the bytes raw and one after another, and makes no file.
  RunResult c = unvorn({"-c", "ab.sq"});
  EXPECT_EQ(c.status, 0);
  // 12 bytes of a and 512 of b, so 524 in all, with no separator or heading.
  EXPECT_TRUE(c.out == a + b);
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"ab.sq"});
}

TEST_F(Unvorn, ExistingOutputIsRefusedUnlessForcedAndTheInputNeverReplaced) {
  make("A.sq", A_TXT_SQUEEZED);
  make("A.TXT", "older contents");
  RunResult r = unvorn({"A.sq"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "unvorn: A.TXT: already exists; use -f to replace it\n");
  EXPECT_EQ(read_file(dir.file("A.TXT")), "older contents");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"A.TXT", "A.sq"}));

  r = unvorn({"-f", "A.sq"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("A.TXT")), "A");

  // A squeezed file whose stored name is its own name.
  std::string self = A_TXT_SQUEEZED;
  // The input now sits under the very name stored in it, so restoring would overwrite its own
  // source. Here -f does not lift the refusal, unlike for the older file above.
  make("A.TXT", self);
  r = unvorn({"-f", "A.TXT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "unvorn: A.TXT: is an input of this run; not replaced\n");
  EXPECT_EQ(read_file(dir.file("A.TXT")), self);

  // A folder of the name is never replaced, even with -f.
  mkdir(dir.file("sub").c_str(), 0755);
  // A folder stands where the restored file would go.
  mkdir(dir.file("sub/A.TXT").c_str(), 0755);
  r = unvorn({"-f", "-C", "sub", "A.sq"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "unvorn: sub/A.TXT: exists and is not a regular file; not replaced\n");
}

TEST_F(Unvorn, ASymbolicLinkIsNeverFollowed) {
  TempDir outside;
  write_file(outside.file("victim"), "keep me");
  make("A.sq", A_TXT_SQUEEZED);
  // Asserted, because without the link the checks below would prove nothing about links.
  ASSERT_EQ(symlink(outside.file("victim").c_str(), dir.file("A.TXT").c_str()), 0);
  RunResult r = unvorn({"A.sq"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "unvorn: A.TXT: already exists; use -f to replace it\n");
  // -f replaces the link itself; what it pointed to is left alone.
  r = unvorn({"-f", "A.sq"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  // lstat looks at the name itself. stat would follow a surviving link and report the regular file
  // behind it, so the check could pass wrongly.
  ASSERT_EQ(lstat(dir.file("A.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(dir.file("A.TXT")), "A");
  EXPECT_EQ(read_file(outside.file("victim")), "keep me");
}

TEST_F(Unvorn, RestoredFilesTakeTheSqueezedFilesBitsAndFromStandardInput0666LessTheUmask) {
  make("A.sq", A_TXT_SQUEEZED);
  // From the second round on A.TXT already exists, hence -f. The last round leaves it at 0444, and
  // the loop below must still be able to replace it.
  for (mode_t squeezed_mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}, mode_t{0444}}) {
    ASSERT_EQ(chmod(dir.file("A.sq").c_str(), squeezed_mode), 0);
    RunOptions o;
    o.umask = 0;  // the squeezed file's bits, never wider and never narrowed
    RunResult r = unvorn({"-f", "A.sq"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(dir.file("A.TXT")), squeezed_mode) << std::oct << squeezed_mode;
  }
  // Data from standard input has no squeezed file to take bits from. The masks give 0644, 0600 and
  // 0666: for example 0666 less 022 is 0644.
  for (int mask : {022, 077, 0}) {
    RunOptions o;
    o.umask = mask;
    o.stdin_data = A_TXT_SQUEEZED;
    RunResult r = unvorn({"-f", "-C", "."}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(dir.file("A.TXT")), static_cast<mode_t>(0666 & ~mask)) << std::oct << mask;
  }
}

TEST_F(Unvorn, RootRestoresWithTheSqueezedFilesOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own files of another user";
  make("A.sq", A_TXT_SQUEEZED);
  // The two ids differ from each other, so an owner and group set in the wrong order would show
  // up.
  ASSERT_EQ(chown(dir.file("A.sq").c_str(), 65534, 65533), 0);
  RunResult r = unvorn({"A.sq"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(dir.file("A.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65533u);
}

// The temporary file starts with root's own owner and group: where only one
// of them differs from the squeezed file's, that one must still be set.
TEST_F(Unvorn, RootSetsAnOwnerOrGroupThatDiffersAlone) {
  // Both ids must be 0, since a 0 in the rows below stands for an id the process already has.
  if (geteuid() != 0 || getegid() != 0) GTEST_SKIP() << "needs root, group root";
  // Hides the Row of unvorn_test inside this test.
  struct Row {
    uid_t owner;
    gid_t group;
  };
  for (const Row& row : {Row{0, 65533}, Row{65534, 0}, Row{0, 0}}) {
    make("A.sq", A_TXT_SQUEEZED);
    // Sets both ids in every round, so nothing is left over from the row before.
    ASSERT_EQ(chown(dir.file("A.sq").c_str(), row.owner, row.group), 0);
    RunResult r = unvorn({"-f", "A.sq"});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(dir.file("A.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, row.owner) << row.owner << ":" << row.group;
    EXPECT_EQ(st.st_gid, row.group) << row.owner << ":" << row.group;
  }
}

TEST_F(Unvorn, TargetFolderMustExist) {
  make("A.sq", A_TXT_SQUEEZED);
  RunResult r = unvorn({"-C", "nowhere", "A.sq"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "unvorn: nowhere: No such file or directory\n");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"A.sq"});
}

TEST_F(Unvorn, InputsThatCannotBeReadAreReportedAndTheRunGoesOn) {
  make("A.sq", A_TXT_SQUEEZED);
  mkdir(dir.file("folder").c_str(), 0755);
  // The good file comes last: its restored contents show that the run went past both failures,
  // while the status still reports them.
  RunResult r = unvorn({"missing.sq", "folder", "A.sq"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "unvorn: missing.sq: No such file or directory\n"
            "unvorn: folder: Is a directory\n");
  EXPECT_EQ(read_file(dir.file("A.TXT")), "A");
}

TEST_F(Unvorn, TestModeChecksAndMakesNothing) {
  make("ab.sq", squeezed("A.TXT", "aaaa") + squeezed("B.TXT", "b"));
  RunResult r = unvorn({"-t", "ab.sq"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  r = unvorn({"-tv", "ab.sq"});
  EXPECT_EQ(r.err, "unvorn: ab.sq: A.TXT: OK\nunvorn: ab.sq: B.TXT: OK\n");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"ab.sq"});
}

TEST_F(Unvorn, ListModeGivesExactSizesStampAndTotal) {
  make("A.sq", A_TXT_SQUEEZED);
  make("ab.sq", A_TXT_SQUEEZED + squeezed("B.TXT", std::string(1000, 'b')));
  const std::string heading = "           squeezed            restored  ratio date       time     name\n";
  RunResult r = unvorn({"-l", "A.sq"});
  EXPECT_EQ(r.status, 0);
  // The ratio is the saving relative to the restored size: (1 - 25) / 1 is -2400%. A single listed
  // file gets no totals line.
  EXPECT_EQ(r.out, heading + "                 25                   1 -2400.0% 1985-01-01 12:00:00 A.TXT\n");
  EXPECT_EQ(r.err, "");
  r = unvorn({"-l", "A.sq", "ab.sq"});
  // The size of B's squeezed form is measured, not fixed: ab.sq less the 25 bytes of the example
  // before it.
  std::size_t b_size = read_file(dir.file("ab.sq")).size() - 25;
  char b_line[128], total[128];
  // With 1000 restored bytes, dividing the saving by 10 gives percent: a size of 50 would print
  // 95.0%.
  std::snprintf(b_line, sizeof b_line, "%19zu %19d %5.1f%% 1985-01-01 12:00:00 B.TXT\n", b_size, 1000,
                (1000.0 - static_cast<double>(b_size)) / 10.0);
  // The example is counted twice, once from each input: 25 + 25 + b_size squeezed and 1 + 1 + 1000
  // = 1002 restored.
  std::snprintf(total, sizeof total, "%19zu %19d %5.1f%% (totals)\n", b_size + 50, 1002,
                (1002.0 - static_cast<double>(b_size + 50)) * 100.0 / 1002.0);
  std::string a_line = "                 25                   1 -2400.0% 1985-01-01 12:00:00 A.TXT\n";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, heading + a_line + a_line + b_line + total);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"A.sq", "ab.sq"}));
}

TEST_F(Unvorn, HelpVersionAndWrongOptions) {
  RunResult r = unvorn({"--help"});
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(r.out.rfind("Usage: unvorn [OPTION]... [FILE]...\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_NE(r.out.find("--to-stdout"), std::string::npos) << "every long option is listed";
  for (const char* option : {"--squeeze", "--salvage", "--recursive", "--rm", "--name="})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  EXPECT_EQ(r.err, "");
  r = unvorn({"-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "unvorn 2.01\n");
  // The valid t before it does not save the run: the unknown u stops it with status 1.
  r = unvorn({"-tu", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "unvorn: invalid option -- 'u'\nTry 'unvorn --help' for more information.\n");
  // -k is accepted and the squeezed file stays either way.
  make("A.sq", A_TXT_SQUEEZED);
  r = unvorn({"-k", "A.sq"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"A.TXT", "A.sq"}));
}

TEST_F(Unvorn, QuietDropsWarningsButNotTheirStatusNorErrors) {
  // The example without its trailer: sound data, no time to set.
  make("A.sq", A_TXT_SQUEEZED.substr(0, A_TXT_SQUEEZED.size() - 8));
  make("bad.sq", "not squeezed");
  RunResult r = unvorn({"-q", "A.sq"});
  // A warning alone gives status 2, even when -q keeps it from being printed.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir.file("A.TXT")), "A");
  // -f is needed because A.TXT is there from the run above. A.sq alone would give 2, but the error
  // in bad.sq makes it 1.
  r = unvorn({"-qf", "A.sq", "bad.sq"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "unvorn: bad.sq: not in squeezed format\n");
}

// Zero stamp words say that no time was stored (the library's default
// stamp, vorn's where it cannot read a file's time): each mode is silent
// about them, and the restored file keeps the time the restore gave it.
TEST_F(Unvorn, NoTimeStoredIsNoFaultInAnyMode) {
  // The closing word equals the low 16 bits of the sum of the three before it: FF77 + 0A21 + 6000
  // gives 6998 in the example, and with zero stamps FF77 remains, hence 77 FF again.
  make("A.sq", A_TXT_SQUEEZED.substr(0, A_TXT_SQUEEZED.size() - 8) + unhex("77 FF 00 00 00 00 77 FF"));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-t", "A.sq"}, ""},
      {{"-qt", "A.sq"}, ""},
      {{"-tv", "A.sq"}, ""},
      {{"-c", "A.sq"}, "A"},
  };
  for (const Case& c : cases) {
    RunResult r = unvorn(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.err, c.args[0] == "-tv" ? "unvorn: A.sq: A.TXT: OK\n" : "") << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
  RunResult l = unvorn({"-l", "A.sq"});
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.err, "");
  // A zero date word read as a DOS date would fall in 1980, so that year must not appear.
  EXPECT_EQ(l.out.find("1980"), std::string::npos) << l.out;
  const long long before = static_cast<long long>(time(nullptr));
  RunResult r = unvorn({"A.sq"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir.file("A.TXT")), "A");
  // The second of slack allows for a file clock that runs slightly behind time(). A stamp decoded
  // from the zero words would lie decades earlier.
  EXPECT_GE(get_mtime(dir.file("A.TXT")), before - 1);
}

TEST_F(Unvorn, ClosedStandardStreamsNeverReceiveWhatAFileHolds) {
  // Without its trailer the file gets a warning while its output is open.
  make("A.sq", A_TXT_SQUEEZED.substr(0, A_TXT_SQUEEZED.size() - 8));
  RunOptions o;
  o.cwd = dir.path();
  // With 0, 1 and 2 closed, the next files opened could receive those numbers, and the -v line or
  // the warning would then land in A.TXT. The second exec makes the shell's status that of unvorn.
  std::string closed = "exec 0<&- 1>&- 2>&- && exec " + std::string(unvorn_path()) + " -v A.sq";
  RunResult r = run_program("/bin/sh", {"-c", closed}, o);
  EXPECT_EQ(r.status, 2);
  // Exactly one byte: no message text has been mixed into the restored file.
  EXPECT_EQ(read_file(dir.file("A.TXT")), "A");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"A.TXT", "A.sq"}));
}

TEST_F(Unvorn, StandardOutputThatIsTheInputIsRefused) {
  // unvorn -c A.sq >> A.sq would read its own restored bytes back as part of
  // its input, and change the input.
  for (const char* input : {"A.sq", "-"}) {
    // Written afresh so that the second round does not depend on what the first left.
    make("A.sq", A_TXT_SQUEEZED);
    RunOptions o;
    o.cwd = dir.path();
    // The shell opens A.sq for appending, which leaves its contents in place; a plain > would
    // empty it before unvorn started. The < matters only when the input is "-".
    std::string command = std::string("exec ") + unvorn_path() + " -c " + input + " < A.sq >> A.sq";
    RunResult r = run_program("/bin/sh", {"-c", command}, o);
    EXPECT_EQ(r.status, 1) << input;
    EXPECT_EQ(r.err, std::string("unvorn: ") + (input[0] == '-' ? "stdin" : "A.sq") + ": is the output file\n");
    EXPECT_EQ(read_file(dir.file("A.sq")), A_TXT_SQUEEZED) << "the input is unchanged";
  }
}
