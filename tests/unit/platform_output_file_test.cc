// vorn's outputs: nothing under the final name until the file is complete,
// an existing output replaced only then, nothing left by a discard, and the
// DOS folder lookups of later names seeing the run's outputs and anyone
// else's files alike; for an unnamed file and for the named temporary of a
// host that offers none.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/dos/folder_names.h"
#include "platform/output/output_file.h"
#include "platform/output/protected_files.h"
#include "tests/support/folder_as_drive_a.h"
#include "tests/support/test_support.h"
#include "tests/support/unnamed_cases.h"

namespace {

class OutputFileOn : public ::testing::TestWithParam<UnnamedCase> {
 protected:
  void SetUp() override {
    set_unnamed_support(GetParam().support);
    forget_written_this_run();
  }
  void TearDown() override { set_unnamed_support(UnnamedSupport::Host); }

  // Creates the output for `name` and writes `text` to it.
  void start(const char* name, const std::string& text) {
    ASSERT_EQ(output_create(out, name, nullptr), TargetCheck::Usable);
    ASSERT_TRUE(out_put_bytes(out.stream, text.data(), text.size()));
  }
  std::size_t hidden_entries() const {
    std::size_t n = 0;
    for (const std::string& name : list_dir(dir.path())) n += name[0] == '.';
    return n;
  }
  FolderAsDriveA dir;
  OutputFile out{};
};

INSTANTIATE_TEST_SUITE_P(Hosts, OutputFileOn, ::testing::ValuesIn(UNNAMED_CASES));

// A fresh name, an existing output, and a name that another program made
// while the output was written (replaced, as vorn always replaces).
TEST_P(OutputFileOn, TheFinishedFileTakesItsNameOnlyAtTheCommit) {
  struct Case {
    const char* what;
    bool exists_before;
    bool appears_meanwhile;
  };
  for (const Case& c : {Case{"fresh", false, false}, Case{"replacing", true, false}, Case{"appeared", false, true}}) {
    SCOPED_TRACE(c.what);
    unlink("OUT.TQT");
    if (c.exists_before) write_file("OUT.TQT", "old output");
    start("OUT.TQT", "squeezed bytes");
    // An existing output is replaced by a named temporary, the cheaper way.
    const bool unnamed = GetParam().entries_while_written == 0 && !c.exists_before;
    EXPECT_EQ(out.unnamed, unnamed);
    EXPECT_EQ(hidden_entries(), unnamed ? 0u : 1u);
    if (c.exists_before) {
      EXPECT_EQ(read_file("OUT.TQT"), "old output");
    } else {
      EXPECT_EQ(list_dir(dir.path()).size(), unnamed ? 0u : 1u);
    }
    if (c.appears_meanwhile) write_file("OUT.TQT", "someone else's");
    bool stamp_set = false;
    DosStamp stamp{0x0A21, 0x6000};  // 1985-01-01 12:00:00
    ASSERT_TRUE(output_finish_data(out, &stamp, stamp_set));
    EXPECT_TRUE(stamp_set);
    ASSERT_TRUE(output_commit(out));
    EXPECT_EQ(out.stream.fd, -1);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"OUT.TQT"});
    EXPECT_EQ(read_file("OUT.TQT"), "squeezed bytes");
    struct stat st;
    ASSERT_EQ(stat("OUT.TQT", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);  // no input: no one else may read it
    EXPECT_EQ(st.st_nlink, 1u);
    struct tm local;
    ASSERT_NE(localtime_r(&st.st_mtim.tv_sec, &local), nullptr);
    EXPECT_EQ(local.tm_year, 85);
    EXPECT_EQ(local.tm_hour, 12);
    // The finished file is known as this run's, whatever way it got its name.
    OutputTarget again;
    EXPECT_EQ(find_output_target("OUT.TQT", nullptr, again), TargetCheck::WrittenThisRun);
    forget_written_this_run();
  }
}

TEST_P(OutputFileOn, ADiscardLeavesTheOldOutputAndNothingElse) {
  write_file("OUT.TQT", "old output");
  start("OUT.TQT", "half a squeezed file");
  output_discard(out);
  EXPECT_EQ(out.stream.fd, -1);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"OUT.TQT"});
  EXPECT_EQ(read_file("OUT.TQT"), "old output");
}

// The output's own create and commit cost the lookups no new read of the
// folder; a file someone else makes while an output is written is found.
TEST_P(OutputFileOn, LaterLookupsSeeTheOutputsAndOtherProgramsFiles) {
  for (int i = 0; i < 50; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.txt", i);
    write_file(name, "x");
  }
  set_mtime(dir.path(), 1577836800);  // settled long ago
  FcbName wanted;
  std::string host_name;
  ASSERT_TRUE(dos_lookup_name("F0000.TXT", wanted));
  ASSERT_TRUE(find_dos_entry(".", wanted, host_name));
  const long reads = folder_reads();
  for (const char* name : {"A.TQT", "B.TQT", "C.TQT"}) {
    start(name, "squeezed");
    bool stamp_set = false;
    ASSERT_TRUE(output_finish_data(out, nullptr, stamp_set));
    ASSERT_TRUE(output_commit(out));
    ASSERT_TRUE(dos_lookup_name(name, wanted));
    EXPECT_TRUE(find_dos_entry(".", wanted, host_name)) << name;
    EXPECT_EQ(host_name, name);
  }
  EXPECT_LE(folder_reads() - reads, 1);  // at most the clock tick of the first change

  start("D.TQT", "squeezed");
  write_file("late.txt", "another program's");
  bool stamp_set = false;
  ASSERT_TRUE(output_finish_data(out, nullptr, stamp_set));
  ASSERT_TRUE(output_commit(out));
  ASSERT_TRUE(dos_lookup_name("LATE.TXT", wanted));
  EXPECT_TRUE(find_dos_entry_rechecked(".", wanted, host_name));
  EXPECT_EQ(host_name, "late.txt");
}

}  // namespace
