#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos/dos_open.h"
#include "platform/streams/in_file.h"
#include "tests/support/test_support.h"

namespace {

InFile g_in;

// Puts a directory under the open descriptor, so that any further read of
// the file fails.
void fail_further_reads(const TempDir& dir, const InFile& in) {
  const int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  ASSERT_GE(dup2(directory, in_handle(in)), 0);
  close(directory);
}

}  // namespace

// A file that the first read gives whole, as large as its open saw it, is at
// its end without reading again; one that grew after its open is read on
// until a read shows the end.
TEST(InFile, FirstReadOfTheWholeFileNeedsNoFurtherRead) {
  struct Case {
    const char* what;
    std::size_t size;
    std::size_t grown_after_open;
    bool whole_in_hand;
  } const cases[] = {
      {"one byte", 1, 0, true},
      {"a few lines", 300, 0, true},
      {"exactly one buffer", IN_BUFFER_SIZE, 0, true},
      {"grown after the open", 300, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("f.txt");
    write_file(path, std::string(c.size, 'x'));
    ASSERT_TRUE(in_open(g_in, path.c_str(), NameRules::Lister));
    EXPECT_EQ(in_size(g_in), static_cast<long long>(c.size));
    if (c.grown_after_open) write_file(path, std::string(c.size + c.grown_after_open, 'x'));

    const unsigned char* data = nullptr;
    EXPECT_EQ(in_take_block(g_in, &data), c.size + c.grown_after_open);
    fail_further_reads(dir, g_in);
    EXPECT_EQ(in_take_block(g_in, &data), 0u);
    EXPECT_EQ(g_in.error, !c.whole_in_hand);
    EXPECT_EQ(in_holds_whole_file(g_in), c.whole_in_hand);
    in_close(g_in);
  }
}

// A FIFO with a writer waiting on it and a device node are refused without
// being opened: the writer stays blocked (an open would release it, to die
// of SIGPIPE with its data lost) and nothing acts on the device.
TEST(InFile, SpecialFilesAreRefusedBeforeAnyOpen) {
  TempDir dir;
  const std::string fifo = dir.file("ff");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The numbers of /dev/null; making a device node needs root.
  const bool have_node = mknod(dir.file("nul").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  // Every open of either is seen here, whoever makes it.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
  if (have_node) {
    ASSERT_GE(inotify_add_watch(watch, dir.file("nul").c_str(), IN_OPEN), 0);
  }
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = open(fifo.c_str(), O_WRONLY);
    _exit(fd >= 0 && write(fd, "data", 4) == 4 ? 0 : 1);
  }

  std::vector<std::string> names = {fifo, "ff", "FF"};
  if (have_node) names.insert(names.end(), {dir.file("nul"), "nul"});
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  for (const std::string& name : names)
    for (NameRules rules : {NameRules::Squeezer, NameRules::Lister}) {
      EXPECT_FALSE(in_open(g_in, name.c_str(), rules)) << name;
      in_close(g_in);
    }
  ASSERT_EQ(chdir("/"), 0);

  char events[4096];
  EXPECT_EQ(read(watch, events, sizeof events), -1) << "a special file was opened";
  close(watch);
  int status = 0;
  EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the waiting writer was released";
  // Now a reader takes what the writer had to give.
  const int reader = open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  char got[8] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 4);
  EXPECT_STREQ(got, "data");
  close(reader);
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
