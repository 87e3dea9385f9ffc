// vorn and type started by a hostile or unlucky caller: closed standard
// descriptors, protected and foreign files, long names, one output named
// twice, broken pipes, sticky folders. Every row checks the status, both
// streams byte for byte, the files the run made (listed back, with their
// permissions and stamps), and that every other file is exactly as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// 1985-01-01 12:00:00 UTC; every file of a row carries it.
constexpr long long STAMP_1985 = 473428800;
// The unprivileged user that runs the program in rows that need one (when
// the tests run as root), and another user who owns foreign files.
constexpr int USER_ID = 65534;
// Must differ from USER_ID: files given to this id as owner and group are open to USER_ID only
// through their last permission digit, so 0600 shuts it out and 0666 lets it write.
constexpr int OTHER_ID = 65533;

// What must stay the same in a file the run has no business with. A file swapped for one equal in
// these five fields counts as unchanged.
struct FileState {
  std::string bytes;
  mode_t mode;
  uid_t owner;
  gid_t group;
  long long mtime;
  bool operator==(const FileState& o) const {
    return bytes == o.bytes && mode == o.mode && owner == o.owner && group == o.group && mtime == o.mtime;
  }
};

// Expects a flat folder and keys each entry by its own name, so two spellings that differ only in
// case stay apart. An entry that lstat can't reach is left out instead of failing the row.
std::map<std::string, FileState> snapshot(const std::string& dir) {
  std::map<std::string, FileState> files;
  for (const std::string& name : list_dir(dir)) {
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) != 0) continue;
    // The mask drops the file type and keeps the permissions with the setuid, setgid and sticky
    // bits, so modes compare directly with octal literals such as 0644.
    files[name] = {read_file(dir + "/" + name), st.st_mode & 07777, st.st_uid, st.st_gid,
                   static_cast<long long>(st.st_mtime)};
  }
  return files;
}

// A file of the row's folder, stamped 1985; owner -1 keeps the test's own.
void put(const TempDir& d, const std::string& name, const std::string& bytes, mode_t mode = 0644, int owner = -1) {
  // The order matters: writing moves the modification time, so the stamp follows it, and a mode
  // such as 0444 comes after the bytes are in. A later chmod or chown leaves the modification time
  // alone.
  write_file(d.file(name), bytes);
  set_mtime(d.file(name), STAMP_1985);
  ASSERT_EQ(chmod(d.file(name).c_str(), mode), 0);
  if (owner >= 0) {
    // Giving a file away takes root, so a row that passes an owner must have a runner that
    // needs_root accepts.
    ASSERT_EQ(chown(d.file(name).c_str(), owner, owner), 0);
  }
}

// Uses plain LF because expect_row translates the whole expected text at once. There is no line
// end after "done.", so whatever vorn says next follows on the same line, unless it starts with
// its own "\n".
std::string progress(const std::string& in, const std::string& out) {
  return "\nvorn: " + in + " -> " + out + ": reading, analyzing, squeezing, done.";
}

// Decides both which of the two tests takes the row and whether expect_row switches to USER_ID.
// Root passes over permission bits, so a row about a write-protected file proves something only
// under another user.
enum class Runner {
  Caller,        // the test's own user
  Unprivileged,  // USER_ID when the tests run as root, else the test's own user
  Root,          // needs the tests to run as root
  UserAsRoot,    // USER_ID, set up by root (foreign files): needs root
};

// A squeezed file the run makes or replaces, and the input it holds.
struct Made {
  // The name as it is on disk, which can differ in case from the one in vorn's message:
  // ABCDEFGHXYZ.TQT keeps its spelling while the message says abcdefghXYZ.tQt.
  const char* name;
  // Must name a file that prepare made, since its bytes are looked up in the snapshot taken before
  // the run.
  const char* input;
  mode_t mode;
  int owner = -1;  // when >= 0, its owner and group
};

// Rows are filled by position. The last two fields have defaults, but a row that sets `out` must
// also give `program`, with nullptr standing for vorn.
struct Row {
  const char* what;
  void (*prepare)(const TempDir&);
  std::vector<std::string> args;
  Runner runner;
  void (*launch)(RunOptions&, const TempDir&);  // how the caller starts it; nullptr: plainly
  int status;
  std::string err;  // before LF becomes CR LF
  // An existing file not named here must come through unchanged, so an empty list says that the
  // run leaves the folder as it was.
  std::vector<Made> made;
  const char* program = nullptr;  // nullptr: vorn
  std::string out = "";           // before LF becomes CR LF
};

// Prepares the folder, starts the program as the row's caller would, then compares the folder with
// its earlier snapshot and lists every made file back with type.
void expect_row(const Row& row) {
  SCOPED_TRACE(row.what);
  TempDir dir;
  row.prepare(dir);
  RunOptions o;
  o.cwd = dir.path();
  // When the tests don't run as root, an Unprivileged row keeps the test's own user, whom
  // permission bits already bind.
  bool as_user = geteuid() == 0 && row.runner != Runner::Caller && row.runner != Runner::Root;
  if (as_user) {
    o.uid = o.gid = USER_ID;
    struct stat st;
    ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
    // USER_ID has to create files here, so the folder is opened to all. One that prepare made
    // sticky is left alone: setting 0777 would clear the sticky bit, and with it the rule the row
    // is about.
    if (!(st.st_mode & S_ISVTX)) {
      ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    }
  }
  if (row.launch) row.launch(o, dir);
  // Taken after all preparation and right before the start, so any difference found later comes
  // from the run.
  const auto before = snapshot(dir.path());

  RunResult r = run_program(row.program ? row.program : vorn_path(), row.args, o);
  EXPECT_EQ(r.status, row.status);
  EXPECT_EQ(r.err, crlf(row.err));
  EXPECT_EQ(r.out, crlf(row.out));

  const auto after = snapshot(dir.path());
  // Holds pointers into row.made, which outlives this function.
  std::map<std::string, const Made*> made;
  for (const Made& m : row.made) made[m.name] = &m;
  std::vector<std::string> expected_names;
  for (const auto& [name, state] : before) {
    // A replaced output is excused from this comparison, yet its name is still expected, because
    // replacing must not remove the entry.
    if (!made.count(name)) {
      EXPECT_TRUE(after.count(name) && after.at(name) == state) << name << " changed";
    }
    expected_names.push_back(name);
  }
  // Adds only new names. A replaced file is already in the list from `before`, and a second copy
  // would make the comparison fail.
  for (const Made& m : row.made)
    if (!before.count(m.name)) expected_names.push_back(m.name);
  // New names were appended after the ordered ones from the map, so the list is sorted again to
  // match list_dir. Because the lists must be equal, a leftover temporary file fails the row too.
  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(list_dir(dir.path()), expected_names);

  for (const Made& m : row.made) {
    // A missing file has already failed the name check, and after.at would throw on it.
    if (!after.count(m.name)) continue;
    const FileState& s = after.at(m.name);
    EXPECT_EQ(s.mode, m.mode) << m.name;
    EXPECT_EQ(s.mtime, STAMP_1985) << m.name;
    if (m.owner >= 0) {
      EXPECT_EQ(s.owner, static_cast<uid_t>(m.owner)) << m.name;
      EXPECT_EQ(s.group, static_cast<gid_t>(m.owner)) << m.name;
    }
    // Fresh options: the listing runs as the test's own user, without the row's closed
    // descriptors, broken pipe or umask, so only the file itself is judged.
    RunOptions t;
    t.cwd = dir.path();
    RunResult listed = run_program(type_path(), {m.name}, t);
    EXPECT_EQ(listed.status, 0) << m.name;
    // Compares with the input as it was before the run, so damage to the input can't hide a wrong
    // output.
    EXPECT_EQ(listed.out, crlf(before.at(m.input).bytes)) << m.name << " does not hold " << m.input;
  }
}

// A newly opened file takes the lowest free descriptor. With 0 and 2 closed, vorn's own files
// could land there and receive its messages, which listing the output back would show.
void close_in_and_err(RunOptions& o, const TempDir&) { o.closed_descriptors = {0, 2}; }
void close_out_and_err(RunOptions& o, const TempDir&) { o.closed_descriptors = {1, 2}; }
void close_out(RunOptions& o, const TempDir&) { o.closed_descriptors = {1}; }
// With the default action for SIGPIPE, the first write to this pipe ends the program, hence the
// status 128 + SIGPIPE.
void broken_error_pipe(RunOptions& o, const TempDir&) { o.stderr_to_closed_pipe = true; }
void broken_error_pipe_ignored(RunOptions& o, const TempDir&) {
  o.stderr_to_closed_pipe = true;
  // An ignored signal stays ignored across exec, so writes to the pipe fail with an error instead
  // of ending the run, and the file is still finished.
  o.ignored_signals = {SIGPIPE};
}
// Takes write access from newly created files but does not affect chmod, so the expected modes
// hold only if vorn sets them explicitly.
void umask_0222(RunOptions& o, const TempDir&) { o.umask = 0222; }
void out_to_terminal(RunOptions& o, const TempDir&) { o.stdout_to_terminal = true; }
// The two refusals differ only in the system's text for the error. In both rows the output stays
// at 0600, not the input's 0644.
void chmod_refused(RunOptions& o, const TempDir&) { o.chmod_errno = EPERM; }
void chmod_unsupported(RunOptions& o, const TempDir&) { o.chmod_errno = ENOTSUP; }
// Maps B: to the run's own folder, so a plain output name and the same name on B: are one file.
void drive_b_is_here(RunOptions& o, const TempDir& d) { o.env = {{"DOS_DRIVE_B", d.path()}}; }

void good_and_old(const TempDir& d) {
  put(d, "in.txt", "some text\nmore text\n");
  // Plain text, not squeezed data: listing in.tQt back can succeed only if the run replaced it,
  // and rows that don't list it as made check that it survives.
  put(d, "in.tQt", "a good old squeezed file");
}

// Another user's private notes.txt beside a readable NOTES.TXT.
void private_and_public_notes(const TempDir& d) {
  // Only its owner and root can read this one, so a program that fell back on the other spelling
  // would show "public" under the wrong name.
  put(d, "notes.txt", "secret\n", 0600, OTHER_ID);
  put(d, "NOTES.TXT", "public\n");
}

// Built once, on the first call, and shared by both tests, each of which picks its rows with
// needs_root.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"closed standard input and error",
       good_and_old,
       {"in.txt"},
       Runner::Caller,
       close_in_and_err,
       0,
       "",
       {{"in.tQt", "in.txt", 0644}}},
      {"closed standard output and error",
       good_and_old,
       {"in.txt"},
       Runner::Caller,
       close_out_and_err,
       0,
       "",
       {{"in.tQt", "in.txt", 0644}}},
      // A closed standard output stays closed: the bytes meant for it are a
      // write error, never lost into /dev/null with status 0.
      {"type with standard output closed",
       good_and_old,
       {"in.txt"},
       Runner::Caller,
       close_out,
       1,
       "\n\n======================== Listing in.txt ========================\ntype: write error\n",
       {},
       TYPE_PATH},
      {"vorn - with standard output closed",
       good_and_old,
       {"-", "in.txt"},
       Runner::Caller,
       close_out,
       1,
       progress("in.txt", "in.tQt") + "vorn: write error\n",
       {}},
      {"vorn - refuses a terminal as standard output",
       good_and_old,
       {"-", "in.txt"},
       Runner::Caller,
       out_to_terminal,
       1,
       "vorn: squeezed data not written to a terminal\n",
       {}},
      // As on FAT: the squeezed file is sound without its mode, so it is kept.
      {"a refused chmod keeps the squeezed file",
       good_and_old,
       {"in.txt"},
       Runner::Caller,
       chmod_refused,
       0,
       progress("in.txt", "in.tQt") + "vorn: in.tQt: permissions not set: Operation not permitted\n",
       {{"in.tQt", "in.txt", 0600}}},
      {"a chmod not supported keeps the squeezed file",
       good_and_old,
       {"in.txt"},
       Runner::Caller,
       chmod_unsupported,
       0,
       progress("in.txt", "in.tQt") + "vorn: in.tQt: permissions not set: Operation not supported\n",
       {{"in.tQt", "in.txt", 0600}}},
      {"write-protected output is refused, the run goes on",
       [](const TempDir& d) {
         good_and_old(d);
         // The folder stays writable, so the mode of the file itself is all that stands in the
         // way.
         ASSERT_EQ(chmod(d.file("in.tQt").c_str(), 0444), 0);
         put(d, "next.txt", "next\n");
       },
       {"in.txt", "next.txt"},
       Runner::Unprivileged,
       nullptr,
       0,
       "\nvorn: in.txt -> in.tQt: vorn: can't create in.tQt\n" + progress("next.txt", "next.tQt"),
       {{"next.tQt", "next.txt", 0644}}},
      {"a long name is not cut onto a short one",
       [](const TempDir& d) {
         // Cut to eight letters, the output would be abcdefgh.tQt, which differs from this name
         // only in case and would overwrite it.
         put(d, "abcdefgh.tqt", "U\n");
         put(d, "abcdefghXYZ.txt", "long name\n");
       },
       {"abcdefghXYZ.txt"},
       Runner::Caller,
       nullptr,
       0,
       progress("abcdefghXYZ.txt", "abcdefghXYZ.tQt"),
       {{"abcdefghXYZ.tQt", "abcdefghXYZ.txt", 0644}}},
      {"long names sharing their first eight letters",
       [](const TempDir& d) {
         put(d, "abcdefgh.txt", "short\n");
         put(d, "abcdefghZ.txt", "long\n");
       },
       {"abcdefgh.txt", "abcdefghZ.txt"},
       Runner::Caller,
       nullptr,
       0,
       progress("abcdefgh.txt", "abcdefgh.tQt") + progress("abcdefghZ.txt", "abcdefghZ.tQt"),
       {{"abcdefgh.tQt", "abcdefgh.txt", 0644}, {"abcdefghZ.tQt", "abcdefghZ.txt", 0644}}},
      {"a long name replaces the entry equal to it but for case",
       [](const TempDir& d) {
         put(d, "ABCDEFGHXYZ.TQT", "old\n");
         put(d, "abcdefghXYZ.txt", "long name\n");
       },
       {"abcdefghXYZ.txt"},
       Runner::Caller,
       nullptr,
       0,
       progress("abcdefghXYZ.txt", "abcdefghXYZ.tQt"),
       {{"ABCDEFGHXYZ.TQT", "abcdefghXYZ.txt", 0644}}},
      {"two inputs with one output: the second is refused, the old output replaced",
       [](const TempDir& d) {
         // Both inputs lead to prog.cQ: the extension "c" gains a Q, and in "cc" the second letter
         // becomes one. The old prog.cQ may be replaced, since only outputs of the same run are
         // protected.
         put(d, "prog.c", "int main;\n");
         put(d, "prog.cc", "int main();\n");
         put(d, "prog.cQ", "old squeezed prog\n");
       },
       {"prog.c", "prog.cc"},
       Runner::Caller,
       nullptr,
       0,
       progress("prog.c", "prog.cQ") + "\nvorn: prog.cc -> prog.cQ: vorn: prog.cQ was already written by this run\n",
       {{"prog.cQ", "prog.c", 0644}}},
      {"two spellings of one DOS name",
       [](const TempDir& d) {
         // The outputs notes.tQt and NOTES.TQT differ only in case and count as one, so the second
         // input is refused rather than destroying the first result.
         put(d, "notes.txt", "lower\n");
         put(d, "NOTES.TXT", "UPPER\n");
       },
       {"notes.txt", "NOTES.TXT"},
       Runner::Caller,
       nullptr,
       0,
       progress("notes.txt", "notes.tQt") +
           "\nvorn: NOTES.TXT -> NOTES.TQT: vorn: NOTES.TQT was already written by this run\n",
       {{"notes.tQt", "notes.txt", 0644}}},
      {"one output reached through two drives",
       [](const TempDir& d) { put(d, "X.TXT", "x\n"); },
       {"X.TXT", "b:", "X.TXT"},
       Runner::Caller,
       drive_b_is_here,
       0,
       progress("X.TXT", "X.TQT") + "\nvorn: X.TXT -> B:X.TQT: vorn: B:X.TQT was already written by this run\n",
       {{"X.TQT", "X.TXT", 0644}},
       nullptr,
       "\nOutput drive = B:"},
      {"a broken pipe on standard error leaves no temporary file",
       [](const TempDir& d) {
         // Larger than one read, so its progress goes out while it is squeezed.
         put(d, "big.txt", std::string(100000, 'b') + "ig\n");
         put(d, "big.tQt", "a good old squeezed file");
       },
       {"big.txt"},
       Runner::Caller,
       broken_error_pipe,
       128 + SIGPIPE,
       "",
       {}},
      {"a broken pipe the caller ignores stays ignored",
       good_and_old,
       {"in.txt"},
       Runner::Caller,
       broken_error_pipe_ignored,
       0,
       "",
       {{"in.tQt", "in.txt", 0644}}},
      {"a read-only input gets its stamp and its permissions",
       [](const TempDir& d) { put(d, "ro.txt", "read only\n", 0444); },
       {"ro.txt"},
       Runner::Unprivileged,
       nullptr,
       0,
       progress("ro.txt", "ro.tQt"),
       {{"ro.tQt", "ro.txt", 0444}}},
      {"a umask that removes write access",
       [](const TempDir& d) { put(d, "u.txt", "umask\n"); },
       {"u.txt"},
       Runner::Caller,
       umask_0222,
       0,
       progress("u.txt", "u.tQt"),
       {{"u.tQt", "u.txt", 0644}}},
      {"a private input gives a private copy",
       [](const TempDir& d) {
         // Under umask 0222 a plain create would give 0400 here and 0440 for the next file. The
         // row expects the inputs' full 0600 and 0640.
         put(d, "secret.txt", "secret\n", 0600);
         put(d, "public.txt", "public\n", 0640);
       },
       {"secret.txt", "public.txt"},
       Runner::Caller,
       umask_0222,
       0,
       progress("secret.txt", "secret.tQt") + progress("public.txt", "public.tQt"),
       {{"secret.tQt", "secret.txt", 0600}, {"public.tQt", "public.txt", 0640}}},
      {"a private input replacing a readable copy",
       [](const TempDir& d) {
         put(d, "secret.txt", "secret\n", 0600);
         // The input's mode wins over that of the replaced file; keeping 0666 would open the
         // secret to everyone.
         put(d, "secret.tQt", "old readable copy\n", 0666);
       },
       {"secret.txt"},
       Runner::Caller,
       nullptr,
       0,
       progress("secret.txt", "secret.tQt"),
       {{"secret.tQt", "secret.txt", 0600}}},
      // Rows that need root to set up files of other users.
      {"sticky folder: another user's file is refused, the run goes on",
       [](const TempDir& d) {
         ASSERT_EQ(chmod(d.path().c_str(), 01777), 0);
         put(d, "X.TXT", "x\n");
         // Mode 0666 lets USER_ID write into this file, but in a sticky folder only the file's
         // owner, the folder's owner or root may rename over it or delete it.
         put(d, "X.TQT", "someone else's\n", 0666, OTHER_ID);
         put(d, "Y.TXT", "y\n");
       },
       {"X.TXT", "Y.TXT"},
       Runner::UserAsRoot,
       nullptr,
       0,
       "\nvorn: X.TXT -> X.TQT: vorn: can't create X.TQT\n" + progress("Y.TXT", "Y.TQT"),
       {{"Y.TQT", "Y.TXT", 0644, USER_ID}}},
      {"sticky folder: the user's own file is replaced",
       [](const TempDir& d) {
         ASSERT_EQ(chmod(d.path().c_str(), 01777), 0);
         put(d, "X.TXT", "x\n");
         // The same folder, but USER_ID owns the old output, so the sticky bit permits the
         // replacement.
         put(d, "X.TQT", "mine\n", 0644, USER_ID);
       },
       {"X.TXT"},
       Runner::UserAsRoot,
       nullptr,
       0,
       progress("X.TXT", "X.TQT"),
       {{"X.TQT", "X.TXT", 0644, USER_ID}}},
      {"vorn: an unreadable spelling is not stood in for by a readable one",
       private_and_public_notes,
       {"notes.txt"},
       Runner::UserAsRoot,
       nullptr,
       0,
       "\nvorn: notes.txt -> notes.tQt: vorn: can't open notes.txt\n",
       {}},
      {"type: an unreadable spelling is not stood in for by a readable one",
       private_and_public_notes,
       {"notes.txt", "NOTES.TXT"},
       Runner::UserAsRoot,
       nullptr,
       0,
       "\n\n======================== Listing notes.txt ========================\nCan't open notes.txt\n"
       "\n\n======================== Listing NOTES.TXT ========================\n",
       {},
       TYPE_PATH,
       "public\n"},
      {"root replacing another user's file keeps its owner",
       [](const TempDir& d) {
         put(d, "X.TXT", "x\n");
         // The input belongs to root, so an output owned by OTHER_ID can only have taken its owner
         // from the file it replaced.
         put(d, "X.TQT", "theirs\n", 0644, OTHER_ID);
       },
       {"X.TXT"},
       Runner::Root,
       nullptr,
       0,
       progress("X.TXT", "X.TQT"),
       {{"X.TQT", "X.TXT", 0644, OTHER_ID}}},
  };
  return table;
}

// Splits the table: each row runs in exactly one of the two tests, and without root only the
// second is skipped.
bool needs_root(const Row& row) { return row.runner == Runner::Root || row.runner == Runner::UserAsRoot; }

TEST(VornHostileStart, FaultCases) {
  for (const Row& row : rows())
    if (!needs_root(row)) expect_row(row);
}

TEST(VornHostileStart, FaultCasesWithOtherUsersFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  for (const Row& row : rows())
    if (needs_root(row)) expect_row(row);
}

}  // namespace
