// The single-name lookup gives the very entry that the whole DOS view holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos/dos_names.h"
#include "platform/dos/folder_names.h"
#include "tests/support/test_support.h"

namespace {

std::string view_lookup(const std::string& dir, const FcbName& wanted) {
  for (const DosEntry& e : *dos_directory_view(dir))
    if (e.fcb_name == wanted) return e.host_name;
  return "";
}

TEST(DosFindEntry, GivesTheEntryOfTheDirectoryView) {
  TempDir dir;
  for (const char* name : {"readme.txt", "ReadMe.Txt", "README.TXT", "data.dat", "x.y.z", "toolongname.txt",
                           ".vorn-abc123", "NOTE", "note.", "a.b"})
    write_file(dir.file(name), "x");
  ASSERT_EQ(mkdir(dir.file("DATA.DAT").c_str(), 0755), 0);  // a directory is no entry
  ASSERT_EQ(mkdir(dir.file("SUB").c_str(), 0755), 0);
  ASSERT_EQ(symlink("readme.txt", dir.file("LINK.TXT").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", dir.file("GONE.TXT").c_str()), 0);

  struct Case {
    const char* wanted;
    const char* host_name;  // "" for none
  } cases[] = {
      {"README.TXT", "README.TXT"},  // the smallest of three spellings
      {"DATA.DAT", "data.dat"},
      {"LINK.TXT", "LINK.TXT"},  // a link to a file counts
      {"GONE.TXT", ""},
      {"SUB", ""},
      {"NOTE", "NOTE"},
      {"TOOLONGN.TXT", ""},  // a long host name is not in the view
      {"A.B", "a.b"},
      {"MISSING.TXT", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    FcbName wanted;
    ASSERT_TRUE(dos_lookup_name(c.wanted, wanted));
    std::string found;
    bool ok = find_dos_entry(dir.path(), wanted, found);
    EXPECT_EQ(ok ? found : "", c.host_name);
    EXPECT_EQ(ok ? found : "", view_lookup(dir.path(), wanted));
  }
  FcbName any;
  ASSERT_TRUE(dos_lookup_name("A.B", any));
  std::string found;
  EXPECT_FALSE(find_dos_entry(dir.file("no-such-dir"), any, found));
}

}  // namespace
