// The signals that end a run, against the pending temporary file: outside a
// HeldSignals scope they remove it and end the program at once; inside one
// they wait for the last scope's end, so a file just created is recorded
// first and a file just renamed into place is kept. Each case runs in a
// child process, which the signal ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/output/pending_output.h"
#include "tests/support/test_support.h"

namespace {

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void touch(const std::string& path) { close(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)); }

// Runs `body` in a child with the output cleanup installed and `pending`
// created and recorded; answers the signal that ended the child, or -1 when
// it exited (ignored signals set first to be ignored, as nohup does).
int signal_ending(const std::string& pending, const std::function<void()>& body, int ignored = 0) {
  pid_t pid = fork();
  if (pid == 0) {
    if (ignored != 0) signal(ignored, SIG_IGN);
    install_output_cleanup(BrokenPipe::EndsRun);
    touch(pending);
    set_pending_output(pending);
    body();
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -2;
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

}  // namespace

TEST(HeldSignals, EverySignalThatEndsARunWaitsForTheScopeThenRemovesTheFile) {
  TempDir dir;
  for (int sig : ENDING_SIGNALS) {
    SCOPED_TRACE(strsignal(sig));
    const std::string pending = dir.file(".vorn-held"), reached = dir.file("reached");
    unlink(reached.c_str());
    int ended = signal_ending(pending, [&] {
      HeldSignals held;
      raise(sig);
      touch(reached);  // still running: the signal waits for the scope's end
    });
    EXPECT_EQ(ended, sig);
    EXPECT_TRUE(exists(reached));
    EXPECT_FALSE(exists(pending));
  }
}

TEST(HeldSignals, OutsideAScopeASignalRemovesTheFileAtOnce) {
  TempDir dir;
  const std::string pending = dir.file(".vorn-now"), reached = dir.file("reached");
  int ended = signal_ending(pending, [&] {
    { HeldSignals held; }
    raise(SIGTERM);
    touch(reached);
  });
  EXPECT_EQ(ended, SIGTERM);
  EXPECT_FALSE(exists(reached));
  EXPECT_FALSE(exists(pending));
}

TEST(HeldSignals, AFileRenamedIntoPlaceInsideTheScopeIsKept) {
  // As a commit does: the signal comes before the rename, and the record is
  // ended before the scope; the finished file stays, and the run ends.
  TempDir dir;
  const std::string pending = dir.file(".vorn-commit"), finished = dir.file("DONE.TQT");
  int ended = signal_ending(pending, [&] {
    HeldSignals held;
    raise(SIGINT);
    if (rename(pending.c_str(), finished.c_str()) == 0) clear_pending_output();
  });
  EXPECT_EQ(ended, SIGINT);
  EXPECT_TRUE(exists(finished));
  EXPECT_FALSE(exists(pending));
}

TEST(HeldSignals, NestedScopesActOnlyWhenTheOutermostEnds) {
  // A discard inside a commit opens a scope inside the commit's; the first
  // of two signals is the one that ends the run.
  TempDir dir;
  const std::string pending = dir.file(".vorn-nested"), reached = dir.file("reached");
  int ended = signal_ending(pending, [&] {
    HeldSignals outer;
    {
      HeldSignals inner;
      raise(SIGHUP);
    }
    raise(SIGTERM);
    touch(reached);
  });
  EXPECT_EQ(ended, SIGHUP);
  EXPECT_TRUE(exists(reached));
  EXPECT_FALSE(exists(pending));
}

TEST(HeldSignals, ASignalTheCallerIgnoredStaysIgnored) {
  TempDir dir;
  const std::string pending = dir.file(".vorn-nohup");
  int ended = signal_ending(
      pending,
      [] {
        HeldSignals held;
        raise(SIGHUP);
      },
      SIGHUP);
  EXPECT_EQ(ended, -1);
  EXPECT_TRUE(exists(pending));
}
