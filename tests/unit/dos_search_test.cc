/*
 * Runs DOS search first/next sequences over a temporary folder mapped as drive A: and checks which
 * host entries are delivered, in what form and in what order. A request is an FCB with the drive
 * code in byte 0 and an 11-character pattern after it. Each hit is written to the DTA, laid out
 * the same way, so a DTA has to be set before the first search. The first call fixes the list of
 * names and later calls step through it until SEARCH_END.
 */
#include "platform/dos/dos_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/drives.h"
#include "tests/support/folder_as_drive_a.h"
#include "tests/support/test_support.h"

namespace {

// An FCB for drive code `drive` and an 11-character blank-padded name.
std::vector<unsigned char> make_fcb(int drive, const std::string& name11) {
  std::vector<unsigned char> fcb(FCB_SIZE, 0);
  fcb[0] = static_cast<unsigned char>(drive);
  // `name11` must hold at least 11 characters, as the loop does not check its length.
  for (int i = 0; i < 11; ++i) fcb[1 + i] = static_cast<unsigned char>(name11[i]);
  return fcb;
}

// Every entry a search first/next sequence delivers, as its 11 name bytes.
std::vector<std::string> search_all(const std::vector<unsigned char>& fcb) {
  // The search writes into this local buffer, which is gone after the return, so a test that
  // searches directly sets a DTA of its own first.
  unsigned char dta[DTA_SIZE];
  dos_set_dta(dta);
  std::vector<std::string> found;
  for (int code = dos_search_first(fcb.data()); code != SEARCH_END; code = dos_search_next(fcb.data())) {
    EXPECT_EQ(code, 0);
    found.emplace_back(reinterpret_cast<char*>(dta + 1), 11);
    // Stops a search that never ends, so that it fails the comparison instead of hanging the run.
    if (found.size() > 1000) break;
  }
  return found;
}

const std::string ALL = "???????????";

// Runs each test inside a fresh directory that is drive A:.
class DosSearch : public ::testing::Test {
 protected:
  // Built anew for each test, since the framework makes a fresh fixture object every time.
  FolderAsDriveA dir_;
};

// Names that do not fit 8.3, have a leading or second dot, or hold a blank or '+' are left out,
// and the two spellings of MIXED.C give one entry. Links count by their target: one to a file is
// listed, one to a directory or to nothing is not. In the order, '-' (2D) sorts before '.' (2E)
// but after a blank (20).
TEST_F(DosSearch, SeesRegularFilesWithDosNamesInUpperCaseSortedByText) {
  for (const char* name : {"readme.txt", "Mixed.C", "mixed.c", "verylongname.txt", "a.text", ".hidden", "a.b.c", "A-",
                           "a.b", "x", "sp ace", "q+1"})
    write_file(dir_.file(name), "data");
  ASSERT_EQ(mkdir(dir_.file("SUBDIR").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir_.file("dir.ext").c_str(), 0700), 0);
  ASSERT_EQ(symlink("readme.txt", dir_.file("link.txt").c_str()), 0);
  ASSERT_EQ(symlink("SUBDIR", dir_.file("dirlink").c_str()), 0);
  ASSERT_EQ(symlink("missing", dir_.file("dangling").c_str()), 0);

  // "A-" comes before "A.B" as text, though its blank-padded form would sort after.
  std::vector<std::string> expected = {
      "A-         ", "A       B  ", "LINK    TXT", "MIXED   C  ", "README  TXT", "X          ",
  };
  EXPECT_EQ(search_all(make_fcb(0, ALL)), expected);
  EXPECT_EQ(search_all(make_fcb(1, ALL)), expected);  // A: named by its code
}

TEST_F(DosSearch, QuestionMarksMatchPositionsAndBlankPaddingMustMatch) {
  for (const char* name : {"A.C", "AB.C", "ABC.CC", "B.C", "A", "A.COM"}) write_file(dir_.file(name), "");
  struct Case {
    const char* fcb;
    std::vector<std::string> found;
  } cases[] = {
      {"A       C  ", {"A       C  "}},                 // exact, padding included
      {"A?      C  ", {"A       C  ", "AB      C  "}},  // '?' also matches a blank
      {"????????C  ", {"A       C  ", "AB      C  ", "B       C  "}},
      {"A       ???", {"A          ", "A       C  ", "A       COM"}},
      {"A       C??", {"A       C  ", "A       COM"}},
      {"Z       ???", {}},
      {"a       c  ", {}},  // the view is upper case
  };
  for (const auto& c : cases) EXPECT_EQ(search_all(make_fcb(0, c.fcb)), c.found) << c.fcb;
}

TEST_F(DosSearch, EndsWithFFAndKeepsAnsweringFF) {
  write_file(dir_.file("ONE"), "");
  auto fcb = make_fcb(0, ALL);
  unsigned char dta[DTA_SIZE] = {};
  dos_set_dta(dta);
  ASSERT_EQ(dos_search_first(fcb.data()), 0);
  // The FCB asked for code 0, the current drive, but the DTA receives the code of the drive
  // actually searched.
  EXPECT_EQ(dta[0], 1);  // drive code of A:
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dta + 1), 11), "ONE        ");
  EXPECT_EQ(dos_search_next(fcb.data()), SEARCH_END);
  EXPECT_EQ(dos_search_next(fcb.data()), SEARCH_END);
}

TEST_F(DosSearch, EmptyDirectoryFindsNothing) { EXPECT_EQ(search_all(make_fcb(0, ALL)), std::vector<std::string>{}); }

TEST_F(DosSearch, MappedDriveSearchesItsDirectoryAndUnmappedFindsNothing) {
  write_file(dir_.file("ON_A.TXT"), "");
  TempDir b;
  write_file(b.file("on_b.txt"), "");
  setenv("DOS_DRIVE_B", b.path().c_str(), 1);

  unsigned char dta[DTA_SIZE] = {};
  dos_set_dta(dta);
  auto fcb_b = make_fcb(2, ALL);
  ASSERT_EQ(dos_search_first(fcb_b.data()), 0);
  EXPECT_EQ(dta[0], 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dta + 1), 11), "ON_B    TXT");

  // Code 0 follows the current drive.
  dos_select_drive(1);
  // Drive selection counts from 0 while FCB codes count from 1, so selecting 1 makes B: current,
  // the same drive as code 2.
  EXPECT_EQ(search_all(make_fcb(0, ALL)), std::vector<std::string>{"ON_B    TXT"});
  dos_select_drive(0);
  EXPECT_EQ(search_all(make_fcb(0, ALL)), std::vector<std::string>{"ON_A    TXT"});

  // Codes 3, 17 and 26 are the unmapped drives C:, Q: and Z:, while 27 and 200 lie beyond the last
  // letter. All of them end at once without an error code.
  for (int code : {3, 17, 26, 27, 200}) EXPECT_EQ(search_all(make_fcb(code, ALL)), std::vector<std::string>{}) << code;
  unsetenv("DOS_DRIVE_B");
  // The mapping is looked up again for a new search, so removing the variable takes effect
  // immediately.
  EXPECT_EQ(search_all(make_fcb(2, ALL)), std::vector<std::string>{});
}

TEST_F(DosSearch, SearchFirstTakesAFreshSnapshot) {
  write_file(dir_.file("OLD"), "");
  auto fcb = make_fcb(0, ALL);
  unsigned char dta[DTA_SIZE];
  dos_set_dta(dta);
  ASSERT_EQ(dos_search_first(fcb.data()), 0);
  // A file added during a search is not seen until the next search first.
  write_file(dir_.file("NEW"), "");
  EXPECT_EQ(dos_search_next(fcb.data()), SEARCH_END);
  // NEW sorts ahead of OLD, so the fresh list is in order and not merely extended at its end.
  EXPECT_EQ(search_all(fcb), (std::vector<std::string>{"NEW        ", "OLD        "}));
}

}  // namespace
