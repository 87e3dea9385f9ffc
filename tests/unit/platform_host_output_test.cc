// unvorn's host outputs: a name that turns up while the file is written is
// never replaced unless asked, and an unfinished file leaves no trace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/output/host_output.h"
#include "tests/support/test_support.h"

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

TEST(HostOutput, ANameThatAppearsMeanwhileIsKeptUnlessReplacing) {
  Folder f;
  ASSERT_GE(f.fd, 0);
  ASSERT_TRUE(host_output_create(g_out, f.fd));
  write_text(g_out, "restored");
  write_file(f.dir.file("OUT"), "arrived meanwhile");
  // Starts as true so that the false expected below must have been written by the commit.
  bool stamp_set = true;
  EXPECT_EQ(host_output_commit(g_out, "OUT", false, nullptr, stamp_set), CommitResult::Exists);
  EXPECT_FALSE(stamp_set);
  EXPECT_EQ(read_file(f.dir.file("OUT")), "arrived meanwhile");
  EXPECT_EQ(list_dir(f.dir.path()), std::vector<std::string>{"OUT"});

  // The refused commit has already taken its temporary file away, so g_out is created and written
  // again from the start.
  ASSERT_TRUE(host_output_create(g_out, f.fd));
  write_text(g_out, "restored");
  DosStamp stamp{0x0A21, 0x6000};  // 1985-01-01 12:00:00
  EXPECT_EQ(host_output_commit(g_out, "OUT", true, &stamp, stamp_set), CommitResult::Done);
  EXPECT_TRUE(stamp_set);
  EXPECT_EQ(read_file(f.dir.file("OUT")), "restored");
  EXPECT_EQ(list_dir(f.dir.path()), std::vector<std::string>{"OUT"});
}

TEST(HostOutput, DiscardRemovesTheTemporaryFileAndStatesAreSeenWithoutFollowing) {
  Folder f;
  ASSERT_TRUE(host_output_create(g_out, f.fd));
  EXPECT_EQ(list_dir(f.dir.path()).size(), 1u);
  host_output_discard(g_out);
  EXPECT_TRUE(list_dir(f.dir.path()).empty());

  write_file(f.dir.file("file"), "x");
  // The link's target does not exist. Following it would give Absent; looking at the link itself
  // gives File, so the name counts as taken.
  ASSERT_EQ(symlink("nowhere", f.dir.file("dangling").c_str()), 0);
  ASSERT_EQ(mkdir(f.dir.file("sub").c_str(), 0755), 0);
  int input = open(f.dir.file("file").c_str(), O_RDONLY);
  EXPECT_EQ(host_target_state(f.fd, "absent", input), TargetState::Absent);
  EXPECT_EQ(host_target_state(f.fd, "file", input), TargetState::IsInput);
  // With -1 there is no input to match, so the same name is an ordinary File.
  EXPECT_EQ(host_target_state(f.fd, "file", -1), TargetState::File);
  EXPECT_EQ(host_target_state(f.fd, "dangling", input), TargetState::File);
  EXPECT_EQ(host_target_state(f.fd, "sub", input), TargetState::Folder);
  close(input);
}
