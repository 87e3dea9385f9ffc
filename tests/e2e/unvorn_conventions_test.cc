// unvorn's host conventions, one row per case: what the folder holds before
// the run, how the caller starts it, and then the status, both streams byte
// for byte and every file left with its bytes. Inputs always survive: an
// output never replaces an input of the run, nor a file the run wrote.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/unvorn_support.h"
#include "tests/unit/lister_squeezed_builder.h"

using namespace unvorn_test;
using lister_test::leaf;
using lister_test::SqueezedBuilder;

namespace {

// A squeezed file stored under `name` that holds the one byte `byte`.
std::string holding(const std::string& name, char byte = 'A', bool trailer = true) {
  // The calls follow the order of the fields in the file, since the builder's bytes are used as
  // they come.
  SqueezedBuilder b;
  // The checksum is the sum of the contents, so for one byte it is that byte: 0x41 for 'A'. The
  // cast keeps a byte above 0x7F from turning negative where char is signed.
  b.magic().checksum(static_cast<unsigned char>(byte)).name(name).node_count(1);
  // One node with two leaves: bit 0 leads to the byte, bit 1 to 256, the end mark. The stream "0
  // 1" therefore decodes to the byte once and then stops.
  b.node(leaf(static_cast<unsigned char>(byte)), leaf(256)).bits("0 1");
  // Without the trailer there is no time to restore, which unvorn answers with a warning and
  // status 2.
  if (trailer) b.trailer();
  // With a five-byte name the result is 25 bytes: magic 2, checksum 2, name and NUL 6, node count
  // 2, node 4, code bits 1, trailer 8. The listing rows rely on this size.
  return b.bytes();
}

using Files = std::vector<std::pair<std::string, std::string>>;

// Rows are filled by position, so the fields' order is part of the table. The two function
// pointers come last with defaults, and most rows leave them out. Lambdas given for them must
// capture nothing, or they do not convert to plain pointers.
struct Row {
  const char* what;
  // Names are relative to the row's folder, which is also the program's current folder.
  Files before;
  std::vector<std::string> args;
  // In this table 0 means all went well, 1 that something was refused or failed, and 2 that there
  // was only a warning. With -q the warning's text goes but the 2 remains.
  int status;
  std::string out;
  std::string err;
  Files after;                                // every entry of the folder after the run
  void (*launch)(RunOptions&) = nullptr;      // how the caller starts it; nullptr: plainly
  void (*prepare)(const TempDir&) = nullptr;  // besides `before`
};

// With descriptor 1 free, the next file opened could receive that number and be taken for standard
// output. The rows expect an error instead, and A.sq with its bytes unchanged.
void close_out(RunOptions& o) { o.closed_descriptors = {1}; }
// Opening this device succeeds and only writing fails, so an error that shows up as late as the
// final flush must still reach the status.
void out_to_full(RunOptions& o) { o.stdout_path = "/dev/full"; }
// EPERM is what gives the "Operation not permitted" in the expected warning. The contents are
// restored by then, so A.TXT stays.
void chmod_refused(RunOptions& o) { o.chmod_errno = EPERM; }
// Used with -q, so this error shows in the status alone.
void chmod_unsupported(RunOptions& o) { o.chmod_errno = ENOTSUP; }

// Restores to B.TXT, a name no input has, so this member succeeds even in runs where the other one
// is refused.
const std::string B_SQ = holding("B.TXT", 'B');
// The stored name is that of the second input: restoring a.sq would write over b.sq.
const std::string A_AS_B_SQ = holding("b.sq");
// Output is compared byte for byte, so the blanks that align the columns count.
const std::string LISTING_HEADING = "           squeezed            restored  ratio date       time     name\n";
// The ratio is the saving relative to the restored size: (1 - 25) / 1 is -24, shown as -2400.0%.
const std::string A_LISTED = "                 25                   1 -2400.0% 1985-01-01 12:00:00 A.TXT\n";

// The table is built on the first call, when the test is already running and the strings at
// namespace scope that it copies have been constructed.
const std::vector<Row>& rows() {
  // The first rows rest on one pattern: a.sq is refused because its member would land on an input,
  // b.sq is still restored, and the status is 1. The other spelling, the hard link and standard
  // input show that inputs are recognised as files, not by name. Where two members share a name,
  // the first stays, so same.txt holds "A". Literals such as "\x9B" "2J" are split because the
  // digit 2 would otherwise belong to the escape.
  static const std::vector<Row> table = {
      // Inputs and files of this run are never replaced, -f or not.
      {"a member named after a later input",
       {{"a.sq", A_AS_B_SQ}, {"b.sq", B_SQ}},
       {"-f", "a.sq", "b.sq"},
       1,
       "",
       "unvorn: b.sq: is an input of this run; not replaced\n",
       {{"B.TXT", "B"}, {"a.sq", A_AS_B_SQ}, {"b.sq", B_SQ}}},
      {"a member named after an earlier input",
       {{"a.sq", A_AS_B_SQ}, {"b.sq", B_SQ}},
       {"-f", "b.sq", "a.sq"},
       1,
       "",
       "unvorn: b.sq: is an input of this run; not replaced\n",
       {{"B.TXT", "B"}, {"a.sq", A_AS_B_SQ}, {"b.sq", B_SQ}}},
      {"an input spelled another way",
       {{"a.sq", A_AS_B_SQ}, {"b.sq", B_SQ}},
       {"-f", "a.sq", "./b.sq"},
       1,
       "",
       "unvorn: b.sq: is an input of this run; not replaced\n",
       {{"B.TXT", "B"}, {"a.sq", A_AS_B_SQ}, {"b.sq", B_SQ}}},
      {"a hard link of an input",
       {{"a.sq", holding("alias.sq")}, {"b.sq", B_SQ}},
       {"-f", "a.sq", "b.sq"},
       1,
       "",
       "unvorn: alias.sq: is an input of this run; not replaced\n",
       {{"B.TXT", "B"}, {"a.sq", holding("alias.sq")}, {"alias.sq", B_SQ}, {"b.sq", B_SQ}},
       nullptr,
       [](const TempDir& d) { ASSERT_EQ(link(d.file("b.sq").c_str(), d.file("alias.sq").c_str()), 0); }},
      {"an input from standard input",
       {{"a.sq", A_AS_B_SQ}, {"b.sq", B_SQ}},
       {"-f", "-C", ".", "a.sq", "-"},
       1,
       "",
       "unvorn: b.sq: is an input of this run; not replaced\n",
       {{"B.TXT", "B"}, {"a.sq", A_AS_B_SQ}, {"b.sq", B_SQ}},
       [](RunOptions& o) { o.stdin_path = "b.sq"; }},
      {"two members of one name in one input",
       {{"same.sq", holding("same.txt", 'A') + holding("same.txt", 'B')}},
       {"-f", "same.sq"},
       1,
       "",
       "unvorn: same.txt: was already written by this run\n",
       {{"same.sq", holding("same.txt", 'A') + holding("same.txt", 'B')}, {"same.txt", "A"}}},
      {"two inputs holding one name",
       {{"x.sq", holding("same.txt", 'A')}, {"y.sq", holding("same.txt", 'B')}},
       {"x.sq", "y.sq"},
       1,
       "",
       "unvorn: same.txt: was already written by this run\n",
       {{"same.txt", "A"}, {"x.sq", holding("same.txt", 'A')}, {"y.sq", holding("same.txt", 'B')}}},
      {"-f replaces a file from before the run",
       {{"x.sq", holding("same.txt", 'A')}, {"same.txt", "old"}},
       {"-f", "x.sq"},
       0,
       "",
       "",
       {{"same.txt", "A"}, {"x.sq", holding("same.txt", 'A')}}},
      // Standard output as the caller hands it over.
      {"-c with standard output closed",
       {{"A.sq", A_TXT_SQUEEZED}},
       {"-c", "A.sq"},
       1,
       "",
       "unvorn: stdout: Bad file descriptor\n",
       {{"A.sq", A_TXT_SQUEEZED}},
       close_out},
      {"-l with standard output closed",
       {{"A.sq", A_TXT_SQUEEZED}},
       {"-l", "A.sq"},
       1,
       "",
       "unvorn: stdout: Bad file descriptor\n",
       {{"A.sq", A_TXT_SQUEEZED}},
       close_out},
      {"-c to a full device, one byte",
       {{"A.sq", A_TXT_SQUEEZED}},
       {"-c", "A.sq"},
       1,
       "",
       "unvorn: stdout: No space left on device\n",
       {{"A.sq", A_TXT_SQUEEZED}},
       out_to_full},
      {"--help to a full device", {}, {"--help"}, 1, "", "unvorn: stdout: No space left on device\n", {}, out_to_full},
      // A file system that keeps no modes: the restore stands, with a warning.
      {"a refused chmod",
       {{"A.sq", A_TXT_SQUEEZED}},
       {"A.sq"},
       2,
       "",
       "unvorn: A.TXT: permissions not set: Operation not permitted\n",
       {{"A.TXT", "A"}, {"A.sq", A_TXT_SQUEEZED}},
       chmod_refused},
      {"a chmod not supported, quiet",
       {{"A.sq", A_TXT_SQUEEZED}},
       {"-q", "A.sq"},
       2,
       "",
       "",
       {{"A.TXT", "A"}, {"A.sq", A_TXT_SQUEEZED}},
       chmod_unsupported},
      // -v says only what was done.
      {"-v after a refusal",
       {{"A.sq", A_TXT_SQUEEZED}, {"A.TXT", "old"}},
       {"-v", "A.sq"},
       1,
       "",
       "unvorn: A.TXT: already exists; use -f to replace it\n",
       {{"A.TXT", "old"}, {"A.sq", A_TXT_SQUEEZED}}},
      {"-v after a restore",
       {{"A.sq", A_TXT_SQUEEZED}},
       {"-v", "A.sq"},
       0,
       "",
       "unvorn: A.sq: A.TXT -> A.TXT\n",
       {{"A.TXT", "A"}, {"A.sq", A_TXT_SQUEEZED}}},
      {"-v warns of a missing trailer once the file is in place",
       {{"A.sq", holding("A.TXT", 'A', false)}},
       {"-v", "A.sq"},
       2,
       "",
       "unvorn: A.sq: A.TXT: missing stamp trailer; time not set\nunvorn: A.sq: A.TXT -> A.TXT\n",
       {{"A.TXT", "A"}, {"A.sq", holding("A.TXT", 'A', false)}}},
      // Stored names: UTF-8 as it stands, anything else code page 437.
      {"a code page 437 name",
       {{"in.sq", holding("CAF\x90.TXT")}},
       {"-v", "in.sq"},
       0,
       "",
       "unvorn: in.sq: CAF\xC3\x89.TXT -> CAF\xC3\x89.TXT\n",
       {{"CAF\xC3\x89.TXT", "A"}, {"in.sq", holding("CAF\x90.TXT")}}},
      {"a raw 0x9B is a cent sign, no CSI",
       {{"in.sq", holding("\x9B"
                          "2J")}},
       {"in.sq"},
       0,
       "",
       "",
       {{"\xC2\xA2"
         "2J",
         "A"},
        {"in.sq", holding("\x9B"
                          "2J")}}},
      {"a UTF-8 name",
       {{"in.sq", holding("caf\xC3\xA9.txt")}},
       {"in.sq"},
       0,
       "",
       "",
       {{"caf\xC3\xA9.txt", "A"}, {"in.sq", holding("caf\xC3\xA9.txt")}}},
      {"a C1 control in a UTF-8 name",
       {{"in.sq", holding("csi\xC2\x9B"
                          "2J")}},
       {"in.sq"},
       1,
       "",
       "unvorn: in.sq: csi?2J: control bytes in the stored name (use -c to restore the bytes)\n",
       {{"in.sq", holding("csi\xC2\x9B"
                          "2J")}}},
      {"-l shows a code page 437 name in UTF-8",
       {{"in.sq", holding("\xE1.TXT")}},
       {"-l", "in.sq"},
       0,
       LISTING_HEADING + "                 25                   1 -2400.0% 1985-01-01 12:00:00 \xC3\x9F.TXT\n",
       "",
       {{"in.sq", holding("\xE1.TXT")}}},
      // Padding and trailing bytes, for -t and -l as for a restore.
      {"-t with 0x1A padding",
       {{"A.sq", A_TXT_SQUEEZED + std::string(103, '\x1a')}},
       {"-t", "A.sq"},
       0,
       "",
       "",
       {{"A.sq", A_TXT_SQUEEZED + std::string(103, '\x1a')}}},
      {"-l with NUL padding",
       {{"A.sq", A_TXT_SQUEEZED + std::string(7, '\0')}},
       {"-l", "A.sq"},
       0,
       LISTING_HEADING + A_LISTED,
       "",
       {{"A.sq", A_TXT_SQUEEZED + std::string(7, '\0')}}},
      {"-l with trailing garbage",
       {{"A.sq", A_TXT_SQUEEZED + "junk"}},
       {"-l", "A.sq"},
       2,
       LISTING_HEADING + A_LISTED,
       "unvorn: A.sq: trailing garbage ignored\n",
       {{"A.sq", A_TXT_SQUEEZED + "junk"}}},
      {"-q with trailing garbage",
       {{"A.sq", A_TXT_SQUEEZED + "junk"}},
       {"-q", "A.sq"},
       2,
       "",
       "",
       {{"A.TXT", "A"}, {"A.sq", A_TXT_SQUEEZED + "junk"}}},
      // gzip's habits.
      {"-d, --decompress and --uncompress",
       {{"A.sq", A_TXT_SQUEEZED}},
       {"-d", "--decompress", "--uncompress", "A.sq"},
       0,
       "",
       "",
       {{"A.TXT", "A"}, {"A.sq", A_TXT_SQUEEZED}}},
      {"a long option cut to a prefix",
       {{"A.sq", A_TXT_SQUEEZED}},
       {"--std", "--verb", "A.sq"},
       0,
       "A",
       "",
       {{"A.sq", A_TXT_SQUEEZED}}},
      {"an ambiguous prefix",
       {{"A.sq", A_TXT_SQUEEZED}},
       {"--ver", "A.sq"},
       1,
       "",
       "unvorn: option '--ver' is ambiguous; possibilities: '--verbose' '--version'\n"
       "Try 'unvorn --help' for more information.\n",
       {{"A.sq", A_TXT_SQUEEZED}}},
      {"-cf copies what is not squeezed",
       {{"plain.txt", "plain\r\nbytes\x1a"}, {"A.sq", A_TXT_SQUEEZED}},
       {"-cf", "plain.txt", "A.sq"},
       0,
       "plain\r\nbytes\x1a"
       "A",
       "",
       {{"A.sq", A_TXT_SQUEEZED}, {"plain.txt", "plain\r\nbytes\x1a"}}},
      {"-cf copies an empty file", {{"empty", ""}}, {"-cf", "empty"}, 0, "", "", {{"empty", ""}}},
      {"-c without -f refuses what is not squeezed",
       {{"plain.txt", "plain"}},
       {"-c", "plain.txt"},
       1,
       "",
       "unvorn: plain.txt: not in squeezed format\n",
       {{"plain.txt", "plain"}}},
  };
  return table;
}

class UnvornConventions : public UnvornTest {};

// The checks are EXPECT ones, so a row that fails does not keep later rows from running, and the
// trace names the row.
TEST_F(UnvornConventions, EachCaseLeavesWhatItShould) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    // Each row needs a new folder: files left by an earlier row would show up in the folder list
    // and could block a restore.
    TempDir d;
    for (const auto& [name, bytes] : row.before) write_file(d.file(name), bytes);
    // Runs after the files are written because the hard link needs b.sq to exist. A failed ASSERT
    // in there leaves only the lambda; the row itself goes on.
    if (row.prepare) row.prepare(d);
    RunOptions o;
    o.cwd = d.path();
    if (row.launch) row.launch(o);
    // The table knows only the bare name, since the folder's path does not exist until the row
    // runs. An empty path means no redirection and must stay empty.
    if (!o.stdin_path.empty()) o.stdin_path = d.file(o.stdin_path);
    RunResult r = run_program(unvorn_path(), row.args, o);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : row.after) {
      names.push_back(name);
      // Compared as hex so that control bytes and bytes above 0x7F are readable when a check
      // fails.
      EXPECT_EQ(hex(read_file(d.file(name))), hex(bytes)) << name;
    }
    // Rows may list their files in any order. The sort is by byte value, so "A.TXT" comes before
    // "A.sq", and the folder list must use the same order.
    std::sort(names.begin(), names.end());
    // Catches what the loop cannot: a file that the row does not mention, such as a partial output
    // left behind.
    EXPECT_EQ(list_dir(d.path()), names);
  }
}

// Here squeezed() makes the input instead of the builder, so the name makes the full round trip.
// C3 A9 is valid UTF-8 and must be kept; read as code page 437 it would become two other
// characters.
TEST_F(UnvornConventions, ANameSqueezedOnThisHostComesBackAsItWas) {
  make("in.sq", squeezed("caf\xC3\xA9.txt", "accents\n"));
  RunResult r = unvorn({"in.sq"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("caf\xC3\xA9.txt")), "accents\n");
}

// Creating a file takes write and search permission on the folder but not read permission, so a
// restore must not depend on opening or listing its target folder.
TEST_F(UnvornConventions, AFolderThatMayBeWrittenButNotReadTakesRestoredFiles) {
  make("A.sq", A_TXT_SQUEEZED);
  // 0333 grants write and search without read. A usual umask of 022 leaves 0311, which still gives
  // the owner both.
  ASSERT_EQ(mkdir(dir.file("drop").c_str(), 0333), 0);
  RunOptions o;
  if (geteuid() == 0) {
    // Root reads any folder: the run is made as a user who cannot.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    // The other user must be able to enter the test folder and read the input; otherwise the run
    // would fail before it reached drop.
    ASSERT_EQ(chmod(dir.file("A.sq").c_str(), 0644), 0);
    // The umask may have taken the write permission from everyone but the owner, so the folder is
    // handed to the user of the run.
    ASSERT_EQ(chown(dir.file("drop").c_str(), 65534, 65534), 0);
    o.uid = o.gid = 65534;
  }
  // -C moves only the output: A.sq is still looked up in the folder where the program starts.
  RunResult r = unvorn({"-C", "drop", "A.sq"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Read permission is given back only after the run, because the test itself has to list the
  // folder. Any earlier and the condition under test would be gone.
  ASSERT_EQ(chmod(dir.file("drop").c_str(), 0755), 0);
  // The restored file must be the only entry, with no temporary file beside it.
  EXPECT_EQ(list_dir(dir.file("drop")), std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(read_file(dir.file("drop/A.TXT")), "A");
}

}  // namespace
