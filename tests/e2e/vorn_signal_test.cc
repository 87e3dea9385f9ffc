// vorn killed while it writes a squeezed file: a catchable signal removes the
// unfinished output before the program ends as the signal would; a SIGKILL
// leaves nothing of a fresh output (an unnamed file) and may leave the
// named temporary that replaces an old one, but only under its hidden name,
// which no later run takes for a squeezed file. The old output keeps its
// contents either way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/generated_data.h"
#include "tests/support/test_support.h"

namespace {

// Big enough that the coding pass lasts well beyond the first written buffer.
constexpr std::uint64_t INPUT_SIZE = 64ull << 20;
const char* const OLD_OUTPUT = "precious old contents";

// Starts vorn on BIG.DAT (with the `ignored` signals ignored) and sends
// `sig` once squeezed data has reached the unfinished output; answers vorn's
// status, or -1 if it ended first.
int kill_while_writing(const TempDir& dir, int sig, const std::vector<int>& ignored = {}) {
  pid_t pid = start_program(vorn_path(), {"BIG.DAT"}, dir.path(), ignored);
  int status = -1;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (output_in_progress(pid, dir.path()) <= 0) {
    if (program_has_ended(pid, status) || std::chrono::steady_clock::now() > give_up) {
      if (status < 0) kill(pid, SIGKILL), wait_program(pid);
      ADD_FAILURE() << "vorn ended (status " << status << ") before it was seen writing";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, sig);
  return wait_program(pid);
}

void prepare(const TempDir& dir) {
  ASSERT_TRUE(write_generated_file(dir.file("BIG.DAT"), INPUT_SIZE, 3));
  write_file(dir.file("BIG.DQT"), OLD_OUTPUT);
}

TEST(VornSignals, CatchableSignalRemovesTheTemporaryFile) {
  // SIGXCPU is what a soft CPU limit (ulimit -S -t) sends.
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    prepare(dir);
    EXPECT_EQ(kill_while_writing(dir, sig), 128 + sig);
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"BIG.DAT", "BIG.DQT"}));
    EXPECT_EQ(read_file(dir.file("BIG.DQT")), OLD_OUTPUT);
  }
}

TEST(VornSignals, SignalIgnoredAtStartStaysIgnored) {
  // As under nohup: the hang-up signal does not end the run.
  for (int sig : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    prepare(dir);
    EXPECT_EQ(kill_while_writing(dir, sig, {sig}), 0);
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"BIG.DAT", "BIG.DQT"}));
    EXPECT_EQ(hex(read_file(dir.file("BIG.DQT")).substr(0, 2)), "76 FF");  // the new squeezed file
  }
}

TEST(VornSignals, KilledProcessLeavesOnlyAHiddenTemporaryFile) {
  TempDir dir;
  prepare(dir);
  EXPECT_EQ(kill_while_writing(dir, SIGKILL), 128 + SIGKILL);
  EXPECT_EQ(read_file(dir.file("BIG.DQT")), OLD_OUTPUT);
  std::vector<std::string> names = list_dir(dir.path());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex("\\.vorn-[A-Za-z0-9]{6}"))) << names[0];
  EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()), (std::vector<std::string>{"BIG.DAT", "BIG.DQT"}));

  // A later run over every name does not see the leftover, and finishes the
  // job; the two names come in directory order.
  RunOptions o;
  o.cwd = dir.path();
  RunResult again = run_program(vorn_path(), {"*.*"}, o);
  EXPECT_EQ(again.status, 0);
  const std::string squeezed = crlf("\nvorn: BIG.DAT -> BIG.DQT: reading, analyzing, squeezing, done.");
  const std::string refused = crlf("\nBIG.DQT ignored ( already squeezed?)");
  EXPECT_TRUE(again.err == squeezed + refused || again.err == refused + squeezed) << again.err;
  EXPECT_EQ(list_dir(dir.path()), names);
  TextStreamChecker checker(3, INPUT_SIZE);
  MeasuredRun list =
      run_streamed(type_path(), {"BIG.DQT"}, dir.path(), [&](const char* d, std::size_t n) { checker.consume(d, n); });
  EXPECT_EQ(list.status, 0);
  EXPECT_TRUE(checker.complete_and_equal()) << "first difference at " << checker.first_difference();
}

// A fresh output is an unnamed file while it is written: a signal, caught
// or not, leaves nothing of it.
TEST(VornSignals, KilledProcessLeavesNothingOfAFreshOutput) {
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    ASSERT_TRUE(write_generated_file(dir.file("BIG.DAT"), INPUT_SIZE, 3));
    EXPECT_EQ(kill_while_writing(dir, sig), 128 + sig);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"BIG.DAT"});
  }
}

}  // namespace
