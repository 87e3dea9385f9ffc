// unvorn -z as gzip's and zstd's users type it: each row a folder before the
// run, the command line and how it is started, then the status, both
// streams byte for byte and every file left with its bytes. The squeezed
// bytes expected are the built vorn's for the same name and stamp.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/unvorn_support.h"
#include "tests/support/generated_data.h"

using namespace unvorn_test;

namespace {

// "unvorn: IN: 52.3% -> OUT\n" as -v says it.
std::string saved_note(const std::string& in, std::size_t in_size, std::size_t out_size, const std::string& out) {
  char ratio[32];
  // The figure is the share saved: 1000 bytes squeezed to 477 give 52.3%. Both sizes become
  // doubles before the subtraction because an output larger than its input would wrap around in
  // size_t; 12 bytes grown to 15 give -25.0%. An empty input counts as 0.0, which avoids a
  // division by zero.
  std::snprintf(ratio, sizeof ratio, "%.1f%%",
                in_size ? (static_cast<double>(in_size) - static_cast<double>(out_size)) * 100.0 / in_size : 0.0);
  return "unvorn: " + in + ": " + ratio + " -> " + out + "\n";
}

// The trailer of a squeeze whose input has no time: zero words.
std::string without_time(const std::string& squeezed) {
  // Eight bytes come off and eight go on, so the length stays the same. The argument must end in a
  // complete trailer: from a stream without one, this would cut eight bytes of the code stream
  // instead.
  return squeezed.substr(0, squeezed.size() - 8) + unhex("77 FF 00 00 00 00 77 FF");
}

// A squeezed file with another stored name: the header's name is all that
// differs (vorn itself refuses to squeeze a name that looks squeezed).
std::string renamed(const std::string& squeezed, const std::string& from, const std::string& to) {
  // The name starts at offset 4. The tail is taken from just after the old name, so whatever ends
  // the name in the header stays in place, and the two names may differ in length. `from` must be
  // exactly the name stored, or the tail starts at the wrong byte.
  return squeezed.substr(0, 4) + to + squeezed.substr(4 + from.size());
}

// Answers the permission, set-id and sticky bits without the file type. A file that cannot be
// examined gives 0, so a comparison with a real mode fails for a missing file as well.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class UnvornSqueeze : public UnvornTest {};

const std::string TEXT = "squeeze me, squeeze me, squeeze me\n";

// Each row runs in a fresh folder and lists every file expected afterwards, inputs included. That
// is how the rows show when an input is kept, when --rm takes it away, and that a refused output
// keeps its old bytes.
TEST_F(UnvornSqueeze, EachCommandLineLeavesWhatItShould) {
  const std::string a = squeezed("a.txt", TEXT);
  const std::string old = "old contents";
  // STDIN is the stored name when --name is not given. The rows redirect standard input from a
  // regular file, which has a time, so the ordinary trailer is expected here and not the one from
  // without_time.
  const std::string stdin_sq = squeezed("STDIN", TEXT);
  // A row stores these bytes as x.bin, a name that gives no hint, so only the content can tell
  // unvorn that the file is squeezed.
  const std::string already = squeezed("A.TXT", "A");
  // Output names follow the extension: a.txt gives a.tQt, PROG.C gives PROG.CQ, and README, with
  // none, gives README.QQQ. A name whose extension already has the Q, such as dump.sql or a.tQt,
  // gets .QQQ added. Its expected bytes are squeezed under a similar name and then passed through
  // renamed. In the row where a.tQt is both an input and the output of a.txt, only the replacement
  // is refused; a.tQt holds plain text and is still squeezed, to a.tQt.QQQ. A skipped file alone
  // gives status 2, an error gives 1.
  const std::vector<Row> rows = {
      {"beside itself, the input kept", {{"a.txt", TEXT}}, {"-z", "a.txt"}, 0, "", "", {{"a.txt", TEXT}, {"a.tQt", a}}},
      {"the long names, -k, levels and --",
       {{"a.txt", TEXT}},
       {"--squeeze", "-k9", "--fast", "--best", "--keep", "--", "a.txt"},
       0,
       "",
       "",
       {{"a.txt", TEXT}, {"a.tQt", a}}},
      {"--compress and a prefix of it",
       {{"a.txt", TEXT}},
       {"--comp", "a.txt"},
       0,
       "",
       "",
       {{"a.txt", TEXT}, {"a.tQt", a}}},
      {"--rm", {{"a.txt", TEXT}}, {"-z", "--rm", "a.txt"}, 0, "", "", {{"a.tQt", a}}},
      {"-v",
       {{"a.txt", TEXT}},
       {"-zv", "a.txt"},
       0,
       "",
       saved_note("a.txt", TEXT.size(), a.size(), "a.tQt"),
       {{"a.txt", TEXT}, {"a.tQt", a}}},
      {"in a folder, beside itself",
       {{"sub/a.txt", TEXT}},
       {"-zv", "sub/a.txt"},
       0,
       "",
       saved_note("sub/a.txt", TEXT.size(), a.size(), "sub/a.tQt"),
       {{"sub/a.txt", TEXT}, {"sub/a.tQt", a}}},
      {"-C",
       {{"sub/a.txt", TEXT}, {"out/x", ""}},
       {"-z", "-C", "out", "sub/a.txt"},
       0,
       "",
       "",
       {{"sub/a.txt", TEXT}, {"out/a.tQt", a}, {"out/x", ""}}},
      {"-c", {{"a.txt", TEXT}}, {"-zc", "a.txt"}, 0, a, "", {{"a.txt", TEXT}}},
      {"-c with --rm keeps the input", {{"a.txt", TEXT}}, {"-zc", "--rm", "a.txt"}, 0, a, "", {{"a.txt", TEXT}}},
      {"-c and a terminal",
       {{"a.txt", TEXT}},
       {"-zc", "a.txt"},
       1,
       "",
       "unvorn: squeezed data is not written to a terminal; use -f to force it\n",
       {{"a.txt", TEXT}},
       "",
       true},
      {"an existing output",
       {{"a.txt", TEXT}, {"a.tQt", old}},
       {"-z", "--rm", "a.txt"},
       1,
       "",
       "unvorn: a.tQt: already exists; use -f to replace it\n",
       {{"a.txt", TEXT}, {"a.tQt", old}}},
      {"an existing output and -f",
       {{"a.txt", TEXT}, {"a.tQt", old}},
       {"-zf", "a.txt"},
       0,
       "",
       "",
       {{"a.txt", TEXT}, {"a.tQt", a}}},
      {"-f never replaces an input of the run",
       {{"a.txt", TEXT}, {"a.tQt", old}},
       {"-zf", "a.txt", "a.tQt"},
       1,
       "",
       "unvorn: a.tQt: is an input of this run; not replaced\n",
       {{"a.txt", TEXT}, {"a.tQt", old}, {"a.tQt.QQQ", renamed(squeezed("a.tXt", old), "a.tXt", "a.tQt")}}},
      {"-f never replaces a file the run wrote",
       {{"a.txt", TEXT}, {"sub/a.txt", "other"}},
       {"-zf", "-C", ".", "a.txt", "sub/a.txt"},
       1,
       "",
       "unvorn: a.tQt: was already written by this run\n",
       {{"a.txt", TEXT}, {"a.tQt", a}, {"sub/a.txt", "other"}}},
      {"squeezed already, by content",
       {{"x.bin", already}, {"a.txt", TEXT}},
       {"-z", "x.bin", "a.txt"},
       2,
       "",
       "unvorn: x.bin: already squeezed; skipped\n",
       {{"x.bin", already}, {"a.txt", TEXT}, {"a.tQt", a}}},
      {"a name that only looks squeezed",
       {{"dump.sql", TEXT}},
       {"-z", "dump.sql"},
       0,
       "",
       "",
       {{"dump.sql", TEXT}, {"dump.sql.QQQ", renamed(squeezed("dump.s_l", TEXT), "dump.s_l", "dump.sql")}}},
      {"names the rule changes",
       {{"README", TEXT}, {"PROG.C", TEXT}, {"-x", TEXT}},
       {"-z", "--", "README", "PROG.C", "-x"},
       0,
       "",
       "",
       {{"README", TEXT},
        {"README.QQQ", squeezed("README", TEXT)},
        {"PROG.C", TEXT},
        {"PROG.CQ", squeezed("PROG.C", TEXT)},
        {"-x", TEXT},
        {"-x.QQQ", squeezed("-x", TEXT)}}},
      {"a missing file and the next",
       {{"a.txt", TEXT}},
       {"-z", "nope.txt", "a.txt"},
       1,
       "",
       "unvorn: nope.txt: No such file or directory\n",
       {{"a.txt", TEXT}, {"a.tQt", a}}},
      {"a folder without -r",
       {{"sub/a.txt", TEXT}},
       {"-z", "sub"},
       1,
       "",
       "unvorn: sub: Is a directory\n",
       {{"sub/a.txt", TEXT}}},
      {"standard input to standard output", {{"in", TEXT}}, {"-z"}, 0, stdin_sq, "", {{"in", TEXT}}, "in"},
      {"- and --name",
       {{"in", TEXT}},
       {"-z", "--name=DIR.TAR", "-"},
       0,
       squeezed("DIR.TAR", TEXT),
       "",
       {{"in", TEXT}},
       "in"},
      {"standard input and a terminal",
       {{"in", TEXT}},
       {"-z"},
       1,
       "",
       "unvorn: squeezed data is not written to a terminal; use -f to force it\n",
       {{"in", TEXT}},
       "in",
       true},
      {"-z with -t",
       {},
       {"-zt"},
       1,
       "",
       "unvorn: -z cannot be combined with -t\nTry 'unvorn --help' for more information.\n",
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir d;
    make_tree(d, row.before);
    RunOptions o;
    o.cwd = d.path();
    if (!row.stdin_file.empty()) o.stdin_path = d.file(row.stdin_file);
    o.stdout_to_terminal = row.stdout_terminal;
    RunResult r = run_program(unvorn_path(), row.args, o);
    EXPECT_EQ(r.status, row.status);
    // The rows with standard output on a terminal are judged by status, messages and files alone.
    if (!row.stdout_terminal) {
      EXPECT_EQ(hex(r.out), hex(row.out));
    }
    EXPECT_EQ(r.err, row.err);
    const Tree left = tree_of(d.path());
    // Paths are unique in a Tree, so equal sizes together with every expected path being found
    // mean that the two sets of files are the same; a stray file shows up in the size.
    EXPECT_EQ(left.size(), row.after.size());
    for (const auto& [path, bytes] : row.after) {
      auto it = left.find(path);
      // This has to be an ASSERT, since the next line dereferences the iterator. It ends the whole
      // test, so the rows after a missing file are not run.
      ASSERT_NE(it, left.end()) << path << " missing";
      EXPECT_EQ(hex(it->second), hex(bytes)) << path;
    }
  }
}

TEST_F(UnvornSqueeze, TheOutputTakesTheInputsBitsTimesAndOwner) {
  make("a.txt", TEXT);
  ASSERT_EQ(chmod(dir.file("a.txt").c_str(), 0751), 0);
  // The first entry is the access time and the second the modification time. They differ in both
  // seconds and nanoseconds, so swapped or truncated times are noticed.
  struct timespec times[2] = {{STAMP_1985 - 100, 5}, {STAMP_1985 + 1, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.file("a.txt").c_str(), times, 0), 0);
  // Only root can give a file away, so the owner is checked only then. User and group get
  // different numbers, so that exchanging them would fail.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(dir.file("a.txt").c_str(), 65534, 65533), 0);
  }
  RunOptions o;
  // Applied to 0751, this umask would leave 0700.
  o.umask = 077;  // the input's bits, not the umask's
  RunResult r = unvorn({"-z", "a.txt"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(dir.file("a.tQt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(st.st_mtim.tv_sec, STAMP_1985 + 1);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  // Reading the input may move its access time, so the output has to carry the time from before
  // the read.
  EXPECT_EQ(st.st_atim.tv_sec, STAMP_1985 - 100);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65533u);
  }
  // The stored stamp is DOS's, an odd second rounded down as vorn rounds it.
  const std::string bytes = read_file(dir.file("a.tQt"));
  // The modification time was set to STAMP_1985 + 1, yet the trailer is that of STAMP_1985,
  // because DOS times count seconds in steps of two.
  EXPECT_EQ(hex(bytes.substr(bytes.size() - 8)), hex(TRAILER_1985));
  // And it restores to the input, with the input's bits.
  ASSERT_EQ(unlink(dir.file("a.txt").c_str()), 0);
  // No -f is given, so a.txt had to be unlinked first or the restore would be refused. The bits
  // reach the new a.txt by way of a.tQt, the only file left that has them.
  r = unvorn({"a.tQt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("a.txt")), TEXT);
  EXPECT_EQ(mode_of(dir.file("a.txt")), 0751u);
}

// A large input goes through the engine's chunks on several threads, and a
// pipe of more than the few MiB held in memory through a temporary file:
// the bytes are vorn's all the same.
TEST_F(UnvornSqueeze, ALargeFileAndALargePipeGiveVornsBytes) {
  TempDir v;
  ASSERT_TRUE(write_generated_file(v.file("BIG.TXT"), 6u << 20, 7));
  set_mtime(v.file("BIG.TXT"), STAMP_1985);
  RunOptions vo;
  vo.cwd = v.path();
  RunResult r = run_program(vorn_path(), {"BIG.TXT"}, vo);
  ASSERT_EQ(r.status, 0);
  const std::string expected = read_file(v.file("BIG.TQT"));
  // A hard link shares the file itself, so unvorn reads the same bytes and the same time that vorn
  // did, without a second copy. It needs both temporary folders on one file system.
  ASSERT_EQ(link(v.file("BIG.TXT").c_str(), dir.file("BIG.TXT").c_str()), 0);
  for (const char* threads : {"1", "4"}) {
    // The second pass finds the BIG.TQT of the first, hence -f.
    r = unvorn({"-zf", "-T", threads, "BIG.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Comparing inside EXPECT_TRUE keeps megabytes of binary data out of a failure message.
    EXPECT_TRUE(read_file(dir.file("BIG.TQT")) == expected) << threads << " threads";
  }
  // Going through cat makes standard input a real pipe; redirecting from BIG.TXT would hand unvorn
  // a regular file with a time. The shell answers the status of the last command in the pipeline,
  // which is unvorn.
  const std::string pipe = "cat BIG.TXT | " + std::string(unvorn_path()) + " -z --name=BIG.TXT > piped";
  RunOptions o;
  o.cwd = dir.path();
  r = run_program("/bin/sh", {"-c", pipe}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_file(dir.file("piped")) == without_time(expected));
}

TEST_F(UnvornSqueeze, RecursiveSqueezesEveryRegularFileAndPassesOverLinksAndFifos) {
  const std::string b = "bee bee bee\n", c = squeezed("C.TXT", "sea");
  make_tree(dir, {{"t/a.txt", TEXT}, {"t/sub/b.txt", b}, {"t/sub/c.tQt", c}});
  ASSERT_EQ(symlink("a.txt", dir.file("t/link").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("t/fifo").c_str(), 0644), 0);
  const std::string a_sq = squeezed("a.txt", TEXT), b_sq = squeezed("b.txt", b);
  RunResult r = unvorn({"-zrv", "t"});
  // An already squeezed file is enough for 2, as the x.bin row of the table shows; here it is
  // t/sub/c.tQt.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // The walk goes in name order and enters sub at its place among the entries of t. The new
  // t/a.tQt gets no line, although it is made while the walk's files are being worked on.
  EXPECT_EQ(r.err, saved_note("t/a.txt", TEXT.size(), a_sq.size(), "t/a.tQt") +
                       "unvorn: t/fifo: not a regular file; skipped\n"
                       "unvorn: t/link: not a regular file; skipped\n" +
                       saved_note("t/sub/b.txt", b.size(), b_sq.size(), "t/sub/b.tQt") +
                       "unvorn: t/sub/c.tQt: already squeezed; skipped\n");
  // The link and the FIFO show as "@" in the tree, which confirms that both are still there.
  EXPECT_EQ(tree_of(dir.path()), (Tree{{"t/a.txt", TEXT},
                                       {"t/a.tQt", a_sq},
                                       {"t/fifo", "@"},
                                       {"t/link", "@"},
                                       {"t/sub/b.txt", b},
                                       {"t/sub/b.tQt", b_sq},
                                       {"t/sub/c.tQt", c}}));
  // Without -v the links and FIFOs pass without a word; a FIFO named
  // itself is a warning.
  r = unvorn({"-zr", "--rm", "t/sub", "t/fifo"});
  // The refused replacement gives 1, which outranks the 2 of the skipped files. It comes about
  // because b.tQt, left by the first run, is now found as an input while it is also the output of
  // b.txt.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "unvorn: t/sub/b.tQt: already squeezed; skipped\n"
            "unvorn: t/sub/b.tQt: is an input of this run; not replaced\n"
            "unvorn: t/sub/c.tQt: already squeezed; skipped\n"
            "unvorn: t/fifo: is not a regular file; skipped\n");
}

// Unmounts the small file system however the test ends, before its folder goes.
struct Mounted {
  // The mount must already have succeeded: this only takes charge of undoing it.
  explicit Mounted(const std::string& at) : path(at) {}
  ~Mounted() { umount(path.c_str()); }
  // A copy would unmount the same path a second time when it is destroyed.
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
  std::string path;
};

TEST_F(UnvornSqueeze, AFullDiskLeavesNoOutputAndTheInputWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  TempDir mountpoint;
  // Even root may be denied a mount, for instance in a container, so a failure here skips the
  // test.
  if (mount("tmpfs", mountpoint.path().c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  // Locals are destroyed in reverse order, so standing after mountpoint makes the unmount run
  // first, on every way out of the test.
  Mounted mounted(mountpoint.path());
  // Noise squeezes larger than it is: the output cannot fit beside it.
  const std::string input = mountpoint.path() + "/noise.bin";
  // The input takes 160 KiB of the 256 KiB, which leaves at most 96 KiB for an output that needs
  // more than 160.
  std::string before(160 << 10, '\0');
  // A xorshift generator with a fixed start gives the same noise on every run. The start must not
  // be zero, since zero would only ever produce zeros.
  unsigned long long x = 88172645463325252ull;
  for (char& c : before) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x >> 32);
  }
  write_file(input, before);
  RunOptions o;
  o.cwd = mountpoint.path();
  // With --rm the input may go only after a complete output exists, so this failure must leave it
  // in place.
  RunResult r = run_program(unvorn_path(), {"-z", "--rm", "noise.bin"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "unvorn: noise.bQn: No space left on device\n");
  EXPECT_EQ(list_dir(mountpoint.path()), std::vector<std::string>{"noise.bin"});
  EXPECT_TRUE(read_file(input) == before);
  // To standard output on the full disk: the same message for stdout.
  o.stdout_path = mountpoint.path() + "/out";
  r = run_program(unvorn_path(), {"-zc", "noise.bin"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "unvorn: stdout: No space left on device\n");
}

}  // namespace
