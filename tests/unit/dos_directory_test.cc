// A folder's names are read once while it is unchanged, and read again as
// soon as anything but this program's own output changes it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/dos/dos_search.h"
#include "platform/dos/folder_names.h"
#include "squeezer/wildcards.h"
#include "tests/support/folder_as_drive_a.h"
#include "tests/support/test_support.h"

namespace {

// Long before any test runs.
constexpr long long SETTLED_TIME = 1577836800;  // 2020-01-01

FcbName dos_name(const char* name) {
  FcbName f;
  EXPECT_TRUE(dos_lookup_name(name, f)) << name;
  return f;
}

// The host name a lookup of `name` finds in `dir`, or "" for none.
std::string lookup(const std::string& dir, const char* name) {
  std::string host_name;
  return find_dos_entry(dir, dos_name(name), host_name) ? host_name : "";
}

// Waits until the clock that stamps changes has moved past the folder's
// last change, so names read from now on are kept.
void let_settle(const std::string& dir) {
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  for (int wait = 0; wait < 2000; ++wait) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec)) return;
    usleep(1000);
  }
  FAIL() << "the clock does not move";
}

// What the squeezer does to put a finished output into a folder: a hidden
// temporary file made, then renamed to `name`, each change noted. `meanwhile`,
// when given, is another program's change between the two.
void commit_output(const std::string& dir, const std::string& name, void (*meanwhile)(const std::string&) = nullptr) {
  const std::string temp = dir + "/.vorn-tmp";
  bool current = names_current_before_change(dir);
  write_file(temp, "squeezed");
  note_own_change(dir, current);
  if (meanwhile) meanwhile(dir);
  current = names_current_before_change(dir);
  ASSERT_EQ(std::rename(temp.c_str(), (dir + "/" + name).c_str()), 0);
  note_entry_added(dir, name, current);
}

// A folder of `count` files f0000.txt ... whose names have settled.
void fill_folder(const std::string& dir, int count) {
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.txt", i);
    write_file(dir + "/" + name, "x");
  }
  set_mtime(dir, SETTLED_TIME);
  let_settle(dir);
}

TEST(DosDirectory, AnUnchangedFolderIsReadOnceForAnyNumberOfLookups) {
  TempDir dir;
  fill_folder(dir.path(), 300);
  long before = folder_reads();
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(lookup(dir.path(), "F0000.TXT"), "f0000.txt");
    EXPECT_EQ(lookup(dir.path(), "F0299.TXT"), "f0299.txt");
    EXPECT_EQ(lookup(dir.path(), "F0300.TXT"), "");
    EXPECT_EQ(dos_directory_view(dir.path())->size(), 300u);
  }
  EXPECT_EQ(folder_reads() - before, 1);
}

TEST(DosDirectory, ManyPatternsOverOneFolderReadItOnce) {
  FolderAsDriveA a;
  fill_folder(a.path(), 300);
  std::vector<std::string> args = {"vorn"};
  for (int i = 0; i < 300; i += 3) {
    char pattern[16];
    std::snprintf(pattern, sizeof pattern, "F%04d.*", i);
    args.push_back(pattern);
  }
  std::vector<char*> slots;
  for (auto& s : args) slots.push_back(s.data());
  slots.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  char** argv = slots.data();

  long before = folder_reads();
  ASSERT_EQ(Wildexp(&argc, &argv), 0);
  EXPECT_EQ(folder_reads() - before, 1);
  ASSERT_EQ(argc, 101);
  EXPECT_STREQ(argv[1], "F0000.TXT");
  EXPECT_STREQ(argv[100], "F0297.TXT");
}

TEST(DosDirectory, OwnOutputsJoinTheNamesWithoutAReadAndOtherChangesAreSeen) {
  TempDir dir;
  fill_folder(dir.path(), 50);
  EXPECT_EQ(lookup(dir.path(), "OUT.TQT"), "");
  long before = folder_reads();

  // A finished output renamed into place, as the squeezer commits one.
  commit_output(dir.path(), "out.tQt");
  EXPECT_EQ(lookup(dir.path(), "OUT.TQT"), "out.tQt");
  EXPECT_EQ(dos_directory_view(dir.path())->size(), 51u);
  EXPECT_EQ(folder_reads() - before, 0);

  // A file that another program adds, or removes, is no output of this one.
  write_file(dir.file("other.txt"), "x");
  EXPECT_EQ(lookup(dir.path(), "OTHER.TXT"), "other.txt");
  ASSERT_EQ(std::remove(dir.file("f0000.txt").c_str()), 0);
  EXPECT_EQ(lookup(dir.path(), "F0000.TXT"), "");
  EXPECT_EQ(folder_reads() - before, 2);
}

TEST(DosDirectory, AFileMadeByAnotherProgramDuringAnOutputIsSeen) {
  // While an output is squeezed, another program makes late.txt; the
  // rename that then changes the folder must not hide it.
  TempDir dir;
  fill_folder(dir.path(), 5);
  EXPECT_EQ(lookup(dir.path(), "OUT.TQT"), "");
  static bool time_moved;
  commit_output(dir.path(), "out.tQt", [](const std::string& d) {
    struct stat was, is;
    ASSERT_EQ(stat(d.c_str(), &was), 0);
    usleep(20000);  // past the clock tick of the temporary file, as a long squeeze is
    write_file(d + "/late.txt", "late");
    ASSERT_EQ(stat(d.c_str(), &is), 0);
    // Not on a file system that stamps in whole seconds.
    time_moved = was.st_mtim.tv_sec != is.st_mtim.tv_sec || was.st_mtim.tv_nsec != is.st_mtim.tv_nsec;
  });
  std::string found;
  if (time_moved) {
    EXPECT_EQ(lookup(dir.path(), "LATE.TXT"), "late.txt");
  }
  ASSERT_TRUE(find_dos_entry_rechecked(dir.path(), dos_name("LATE.TXT"), found));
  EXPECT_EQ(found, "late.txt");
  EXPECT_EQ(lookup(dir.path(), "OUT.TQT"), "out.tQt");

  // Made in the very tick of the run's own change, a file hides behind it;
  // a name is looked for anew before it counts as missing.
  let_settle(dir.path());
  EXPECT_EQ(lookup(dir.path(), "OUT.TQT"), "out.tQt");
  write_file(dir.file("hidden.txt"), "x");
  note_entry_added(dir.path(), "out2.tqt", true);  // as if hidden.txt had come in the same tick
  EXPECT_FALSE(find_dos_entry(dir.path(), dos_name("HIDDEN.TXT"), found));
  ASSERT_TRUE(find_dos_entry_rechecked(dir.path(), dos_name("HIDDEN.TXT"), found));
  EXPECT_EQ(found, "hidden.txt");
}

TEST(DosDirectory, OneReadServesTheDosAndTheCaseBlindLookup) {
  TempDir dir;
  write_file(dir.file("A Long Name.text"), "l");
  ASSERT_EQ(mkdir(dir.file("Sub.Dir").c_str(), 0755), 0);
  fill_folder(dir.path(), 5);
  std::string found;
  long before = folder_reads();
  EXPECT_EQ(lookup(dir.path(), "F0001.TXT"), "f0001.txt");
  ASSERT_TRUE(find_entry_ignoring_case(dir.path(), "a long name.TEXT", found));
  EXPECT_EQ(found, "A Long Name.text");
  ASSERT_TRUE(find_entry_ignoring_case(dir.path(), "sub.dir", found));  // an entry of any kind
  EXPECT_EQ(found, "Sub.Dir");
  EXPECT_EQ(lookup(dir.path(), "SUB.DIR"), "");  // but no file to DOS
  EXPECT_EQ(folder_reads() - before, 1);

  // One note of the run's own output keeps both lookups right.
  for (const char* name : {"Out.Txt", "Another Long.Output"}) commit_output(dir.path(), name);
  EXPECT_EQ(lookup(dir.path(), "OUT.TXT"), "Out.Txt");
  ASSERT_TRUE(find_entry_ignoring_case(dir.path(), "out.txt", found));
  EXPECT_EQ(found, "Out.Txt");
  ASSERT_TRUE(find_entry_ignoring_case(dir.path(), "ANOTHER LONG.OUTPUT", found));
  EXPECT_EQ(found, "Another Long.Output");
  EXPECT_EQ(folder_reads() - before, 1);
}

TEST(DosDirectory, AChangeIsSeenThoughTheFolderTimeIsSetBack) {
  // Archivers restore a folder's time after filling it; the names read
  // before must not stand for the new ones.
  const long long ahead = static_cast<long long>(std::time(nullptr)) + 3600;
  for (long long stamp : {SETTLED_TIME, ahead}) {
    SCOPED_TRACE(stamp);
    TempDir dir;
    fill_folder(dir.path(), 5);
    set_mtime(dir.path(), stamp);
    let_settle(dir.path());
    std::string found;
    EXPECT_EQ(lookup(dir.path(), "NEW.TXT"), "");
    EXPECT_FALSE(find_entry_ignoring_case(dir.path(), "new long.name", found));
    write_file(dir.file("new.txt"), "x");
    write_file(dir.file("New Long.Name"), "x");
    set_mtime(dir.path(), stamp);
    EXPECT_TRUE(find_entry_ignoring_case(dir.path(), "new long.name", found));
    EXPECT_EQ(lookup(dir.path(), "NEW.TXT"), "new.txt");
  }
}

TEST(DosDirectory, FoldersUsedInTurnAreEachReadOnce) {
  TempDir a, b, c;
  for (const TempDir* dir : {&a, &b, &c}) fill_folder(dir->path(), 20);
  long before = folder_reads();
  for (int round = 0; round < 5; ++round)
    for (const TempDir* dir : {&a, &b, &c}) EXPECT_EQ(lookup(dir->path(), "F0007.TXT"), "f0007.txt");
  EXPECT_EQ(folder_reads() - before, 3);
}

TEST(DosDirectory, ASearchKeepsItsSnapshotWhileTheFolderChanges) {
  FolderAsDriveA a;
  fill_folder(a.path(), 3);
  unsigned char fcb[FCB_SIZE] = {};
  for (int i = 1; i <= 11; ++i) fcb[i] = '?';
  unsigned char dta[DTA_SIZE];
  dos_set_dta(dta);
  ASSERT_EQ(dos_search_first(fcb), 0);
  // The folder's names are read anew under the running search.
  write_file(a.file("z.txt"), "x");
  EXPECT_EQ(lookup(a.path(), "Z.TXT"), "z.txt");
  EXPECT_EQ(dos_search_next(fcb), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dta + 1), 11), "F0001   TXT");
  EXPECT_EQ(dos_search_next(fcb), 0);
  EXPECT_EQ(dos_search_next(fcb), SEARCH_END);
}

}  // namespace
