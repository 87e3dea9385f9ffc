// The one policy of the worker threads and their positional reads: every
// signal blocked on a worker (the caller's mask left as it was), and a read
// at an offset that goes on to the end asked for or the file's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/streams/in_file.h"
#include "platform/threads/threads.h"
#include "tests/support/test_support.h"

namespace {

TEST(WorkerThreads, StartWithEverySignalBlockedAndLeaveTheCallersMask) {
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  std::vector<std::thread> threads;
  std::atomic<int> blocked{0};
  start_threads(threads, 3, ~0u, [&blocked](unsigned) {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    if (sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGPIPE) == 1)
      ++blocked;
  });
  ASSERT_EQ(threads.size(), 3u);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(blocked.load(), 3);
  sigset_t after;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) EXPECT_EQ(sigismember(&after, s), sigismember(&before, s)) << s;
}

TEST(WorkerThreads, AStartRefusedLeavesThoseStarted) {
  std::vector<std::thread> threads;
  start_threads(threads, 5, 2, [](unsigned) {});
  EXPECT_EQ(threads.size(), 2u);
  for (std::thread& t : threads) t.join();
}

TEST(PositionalRead, ReadsAtItsOffsetUpToTheFilesEnd) {
  TempDir dir;
  write_file(dir.file("f"), "0123456789");
  const int fd = open(dir.file("f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const struct {
    long long offset;
    std::size_t size;
    std::string want;
  } cases[] = {{0, 10, "0123456789"}, {3, 4, "3456"}, {7, 10, "789"}, {10, 5, ""}, {20, 5, ""}};
  for (const auto& c : cases) {
    std::string got(c.size, '\0');
    bool error = false;
    got.resize(read_fully_at(fd, c.offset, got.data(), c.size, error));
    EXPECT_EQ(got, c.want) << c.offset;
    EXPECT_FALSE(error);
  }
  // The descriptor's own offset never moves.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
  close(fd);
  char byte;
  bool error = false;
  EXPECT_EQ(read_fully_at(fd, 0, &byte, 1, error), 0u);
  EXPECT_TRUE(error);
}

}  // namespace
