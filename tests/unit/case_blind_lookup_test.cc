// The whole-name case-blind lookup that long output names use to find the
// file they replace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/dos/folder_names.h"
#include "tests/support/test_support.h"

TEST(CaseBlindLookup, FindsTheWholeNameAndSeesLaterChanges) {
  TempDir dir;
  write_file(dir.file("Long.Name.tQt"), "a");
  write_file(dir.file("LONG.NAME.TQT"), "b");
  write_file(dir.file("abcdefgh.tqt"), "short");
  std::string found;
  ASSERT_TRUE(find_entry_ignoring_case(dir.path(), "long.name.tqt", found));
  EXPECT_EQ(found, "LONG.NAME.TQT");                                             // of several spellings the smallest
  EXPECT_FALSE(find_entry_ignoring_case(dir.path(), "abcdefghXYZ.tqt", found));  // never cut to 8.3

  // The run's own output is known at once; someone else's once the folder changed.
  const bool current = names_current_before_change(dir.path());
  write_file(dir.file("Mine.Output"), "m");
  note_entry_added(dir.path(), "Mine.Output", current);
  EXPECT_TRUE(find_entry_ignoring_case(dir.path(), "MINE.OUTPUT", found));
  usleep(30000);
  write_file(dir.file("Their.Output"), "t");
  ASSERT_TRUE(find_entry_ignoring_case(dir.path(), "their.output", found));
  EXPECT_EQ(found, "Their.Output");
  unlink(dir.file("Their.Output").c_str());
  EXPECT_FALSE(find_entry_ignoring_case(dir.path(), "their.output", found));
}
