// The signals held while a temporary output comes and goes: every one that
// would end a run and leave the file behind, and they come back after.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/output/pending_output.h"

TEST(HeldSignals, HoldsEverySignalThatEndsARunThenLetsThemThrough) {
  const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2};
  sigset_t before, held, after;
  ASSERT_EQ(sigprocmask(SIG_BLOCK, nullptr, &before), 0);
  {
    HeldSignals scope;
    ASSERT_EQ(sigprocmask(SIG_BLOCK, nullptr, &held), 0);
  }
  ASSERT_EQ(sigprocmask(SIG_BLOCK, nullptr, &after), 0);
  for (int sig : ending) {
    EXPECT_EQ(sigismember(&held, sig), 1) << strsignal(sig);
    EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << strsignal(sig);
  }
  // A file-size limit is a write error, reported where it happens.
  EXPECT_EQ(sigismember(&held, SIGXFSZ), sigismember(&before, SIGXFSZ));
}
