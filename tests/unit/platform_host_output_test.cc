// unvorn's host outputs: a name that turns up while the file is written is
// never replaced unless asked, and an unfinished file leaves no trace;
// alike for an unnamed file and for the named temporary of a host that
// offers none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/output/host_output.h"
#include "tests/support/test_support.h"
#include "tests/support/unnamed_cases.h"

namespace {

// The descriptor is opened from dir's path, so dir has to stay declared before fd. At the end the
// destructor's body closes fd before TempDir is destroyed.
struct Folder {
  TempDir dir;
  int fd = host_folder_open(dir.path().c_str());
  ~Folder() { close(fd); }
};

HostOutput g_out;

// ASSERT_TRUE returns from the void function it stands in, so a failed write marks the test as
// failed but leaves only this helper.
void write_text(HostOutput& out, const std::string& text) {
  ASSERT_TRUE(out_put_bytes(out.stream, text.data(), text.size()));
}

}  // namespace

// Each test runs once per way the host may offer unnamed files.
class HostOutputOn : public ::testing::TestWithParam<UnnamedCase> {
 protected:
  void SetUp() override { set_unnamed_support(GetParam().support); }
  void TearDown() override { set_unnamed_support(UnnamedSupport::Host); }
};

INSTANTIATE_TEST_SUITE_P(Hosts, HostOutputOn, ::testing::ValuesIn(UNNAMED_CASES));

TEST_P(HostOutputOn, ANameThatAppearsMeanwhileIsKeptUnlessReplacing) {
  Folder f;
  ASSERT_GE(f.fd, 0);
  ASSERT_TRUE(host_output_create(g_out, f.fd));
  EXPECT_EQ(g_out.unnamed, GetParam().entries_while_written == 0);
  write_text(g_out, "restored");
  write_file(f.dir.file("OUT"), "arrived meanwhile");
  bool stamp_set = true;
  EXPECT_EQ(host_output_commit(g_out, "OUT", false, nullptr, stamp_set), CommitResult::Exists);
  EXPECT_FALSE(stamp_set);
  EXPECT_EQ(read_file(f.dir.file("OUT")), "arrived meanwhile");
  EXPECT_EQ(list_dir(f.dir.path()), std::vector<std::string>{"OUT"});

  ASSERT_TRUE(host_output_create(g_out, f.fd));
  write_text(g_out, "restored");
  DosStamp stamp{0x0A21, 0x6000};  // 1985-01-01 12:00:00
  EXPECT_EQ(host_output_commit(g_out, "OUT", true, &stamp, stamp_set), CommitResult::Done);
  EXPECT_TRUE(stamp_set);
  EXPECT_EQ(read_file(f.dir.file("OUT")), "restored");
  EXPECT_EQ(list_dir(f.dir.path()), std::vector<std::string>{"OUT"});
}

// The commit of a fresh name, with and without leave to replace: the file
// that takes the name is the one written (its device and inode, which the
// run protects, as recorded at the create), with its mode and times.
TEST_P(HostOutputOn, AFreshNameTakesTheWrittenFileWithItsModeAndTimes) {
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replacing" : "not replacing");
    Folder f;
    ASSERT_TRUE(host_output_create(g_out, f.fd));
    EXPECT_EQ(list_dir(f.dir.path()).size(), GetParam().entries_while_written);
    const HostFileId written = g_out.id;
    write_text(g_out, "restored bytes");
    g_out.mode = 0640;
    g_out.time_seconds = 500000000;
    g_out.time_nanoseconds = 250;
    g_out.access_seconds = 400000000;
    g_out.access_nanoseconds = 0;
    bool stamp_set = false;
    ASSERT_EQ(host_output_commit(g_out, "NEW.TXT", replace, nullptr, stamp_set), CommitResult::Done);
    EXPECT_TRUE(stamp_set);
    EXPECT_EQ(g_out.stream.fd, -1);
    EXPECT_EQ(list_dir(f.dir.path()), std::vector<std::string>{"NEW.TXT"});
    struct stat st;  // before the read, which may move the access time
    ASSERT_EQ(stat(f.dir.file("NEW.TXT").c_str(), &st), 0);
    EXPECT_EQ(read_file(f.dir.file("NEW.TXT")), "restored bytes");
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 500000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 250);
    EXPECT_EQ(st.st_atim.tv_sec, 400000000);
    EXPECT_EQ(st.st_nlink, 1u);
    HostFileId named;
    ASSERT_TRUE(host_path_id(f.dir.file("NEW.TXT").c_str(), named));
    EXPECT_TRUE(named == written);
    g_out.mode = -1;
    g_out.time_seconds = -1;
  }
}

// -f over a symbolic link replaces the link, never the file it leads to,
// whether the create knew of the entry (a named temporary) or not.
TEST_P(HostOutputOn, ReplacingALinkReplacesTheLinkItself) {
  for (bool known : {false, true}) {
    SCOPED_TRACE(known ? "known at the create" : "found at the commit");
    Folder f;
    write_file(f.dir.file("target"), "kept");
    ASSERT_EQ(symlink("target", f.dir.file("OUT").c_str()), 0);
    ASSERT_TRUE(host_output_create(g_out, f.fd, known));
    EXPECT_EQ(g_out.unnamed, !known && GetParam().entries_while_written == 0);
    EXPECT_EQ(list_dir(f.dir.path()).size(), g_out.unnamed ? 2u : 3u);
    write_text(g_out, "restored");
    bool stamp_set = false;
    ASSERT_EQ(host_output_commit(g_out, "OUT", true, nullptr, stamp_set), CommitResult::Done);
    EXPECT_EQ(read_file(f.dir.file("target")), "kept");
    EXPECT_EQ(read_file(f.dir.file("OUT")), "restored");
    struct stat st;
    ASSERT_EQ(lstat(f.dir.file("OUT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(list_dir(f.dir.path()), (std::vector<std::string>{"OUT", "target"}));
  }
}

// A commit that fails leaves nothing, and the name it wanted untouched.
TEST_P(HostOutputOn, ACommitIntoAFolderThatWentAwayLeavesNothing) {
  TempDir outer;
  const std::string sub = outer.file("sub");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  int fd = host_folder_open(sub.c_str());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(host_output_create(g_out, fd));
  write_text(g_out, "restored");
  if (!g_out.unnamed) unlinkat(fd, g_out.temp_name, 0);  // the named temporary gone as the folder's would be
  ASSERT_EQ(rmdir(sub.c_str()), 0) << "the folder must be empty to go";
  bool stamp_set = true;
  EXPECT_EQ(host_output_commit(g_out, "OUT", false, nullptr, stamp_set), CommitResult::Failed);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(g_out.pending);
  EXPECT_EQ(g_out.stream.fd, -1);
  EXPECT_TRUE(list_dir(outer.path()).empty());
  close(fd);
}

TEST_P(HostOutputOn, DiscardRemovesTheTemporaryFileAndStatesAreSeenWithoutFollowing) {
  Folder f;
  ASSERT_TRUE(host_output_create(g_out, f.fd));
  EXPECT_EQ(list_dir(f.dir.path()).size(), GetParam().entries_while_written);
  host_output_discard(g_out);
  EXPECT_TRUE(list_dir(f.dir.path()).empty());

  write_file(f.dir.file("file"), "x");
  ASSERT_EQ(symlink("nowhere", f.dir.file("dangling").c_str()), 0);
  ASSERT_EQ(mkdir(f.dir.file("sub").c_str(), 0755), 0);
  int input = open(f.dir.file("file").c_str(), O_RDONLY);
  EXPECT_EQ(host_target_state(f.fd, "absent", input), TargetState::Absent);
  EXPECT_EQ(host_target_state(f.fd, "file", input), TargetState::IsInput);
  EXPECT_EQ(host_target_state(f.fd, "file", -1), TargetState::File);
  EXPECT_EQ(host_target_state(f.fd, "dangling", input), TargetState::File);
  EXPECT_EQ(host_target_state(f.fd, "sub", input), TargetState::Folder);
  close(input);
}
