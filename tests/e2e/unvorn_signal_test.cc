// unvorn stopped while it restores: a catchable signal removes the unfinished
// temporary file before the program ends as the signal would, and the file
// it would have replaced keeps its contents. The input is a FIFO fed by the
// test, so the restore is caught in the middle every time.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/unvorn_support.h"
#include "tests/support/child_process.h"
#include "tests/support/generated_data.h"

using namespace unvorn_test;

namespace {

class UnvornSignals : public UnvornTest {
 protected:
  // A squeezed DATA.BIN that takes a while to restore.
  std::string squeezed_data() {
    std::string data(200000, '\0');
    GeneratedBytes(5).read(data.data(), data.size());
    return squeezed("DATA.BIN", data);
  }
  // Starts unvorn (with `options`) on a FIFO that gets the header and a
  // little of the code stream of `sq`, sends `sig` once the output is seen
  // being written, and answers unvorn's status.
  int stop_mid_restore(const std::string& sq, std::vector<std::string> options, int sig) {
    unlink(dir.file("in.fifo").c_str());
    EXPECT_EQ(mkfifo(dir.file("in.fifo").c_str(), 0600), 0);
    options.push_back("in.fifo");
    pid_t pid = start_program(unvorn_path(), options, dir.path());
    int fd = open(dir.file("in.fifo").c_str(), O_WRONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, sq.data(), 2000), 2000);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (output_in_progress(pid, dir.path()) < 0 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(output_in_progress(pid, dir.path()), 0) << "no output seen being written";
    kill(pid, sig);
    const int status = wait_program(pid);
    close(fd);
    return status;
  }
};

}  // namespace

TEST_F(UnvornSignals, StoppedMidRestoreLeavesNoTemporaryFileAndTheOldOneIntact) {
  const std::string sq = squeezed_data();
  // SIGXCPU is what a soft CPU limit (ulimit -S -t) sends.
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2}) {
    write_file(dir.file("DATA.BIN"), "old contents");
    EXPECT_EQ(stop_mid_restore(sq, {"-f"}, sig), 128 + sig) << strsignal(sig);
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"DATA.BIN", "in.fifo"})) << sig;
    EXPECT_EQ(read_file(dir.file("DATA.BIN")), "old contents");
  }
}

// A fresh name is restored into an unnamed file: a signal, caught or not,
// leaves nothing of it.
TEST_F(UnvornSignals, StoppedWhileRestoringAFreshNameLeavesNothing) {
  const std::string sq = squeezed_data();
  for (int sig : {SIGTERM, SIGKILL}) {
    EXPECT_EQ(stop_mid_restore(sq, {}, sig), 128 + sig) << strsignal(sig);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.fifo"}) << sig;
  }
}

TEST_F(UnvornSignals, AFileSizeLimitIsAWriteErrorThatLeavesNothing) {
  std::string data(200000, 'x');
  GeneratedBytes(5).read(data.data(), data.size());
  make("in.sq", squeezed("DATA.BIN", data));
  RunOptions o;
  o.file_size_limit = 100000;
  RunResult r = unvorn({"in.sq"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "unvorn: DATA.BIN: File too large\n");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.sq"});
}

TEST_F(UnvornSignals, AClosedStandardErrorNeverCostsARestore) {
  // Without its trailer the file gets a warning, which goes to the closed pipe.
  make("A.sq", A_TXT_SQUEEZED.substr(0, A_TXT_SQUEEZED.size() - 8));
  RunOptions o;
  o.stderr_to_closed_pipe = true;
  RunResult r = unvorn({"-v", "A.sq"}, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(read_file(dir.file("A.TXT")), "A");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"A.TXT", "A.sq"}));
}

TEST_F(UnvornSignals, ABrokenStandardOutputEndsTheRunQuietlyAsSigpipeWould) {
  std::string data(300000, '\0');
  GeneratedBytes(5).read(data.data(), data.size());
  make("in.sq", squeezed("DATA.BIN", data));
  for (const char* mode : {"-c", "-l"}) {
    RunOptions o;
    o.stdout_to_closed_pipe = true;
    RunResult r = unvorn({mode, "in.sq", "in.sq"}, o);
    EXPECT_EQ(r.status, 128 + SIGPIPE) << mode;
    EXPECT_EQ(r.err, "") << mode;
    // A caller that ignores SIGPIPE gets the write error instead.
    o.ignored_signals = {SIGPIPE};
    r = unvorn({mode, "in.sq"}, o);
    EXPECT_EQ(r.status, 1) << mode;
    EXPECT_EQ(r.err, "unvorn: stdout: Broken pipe\n") << mode;
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.sq"});
  }
}
