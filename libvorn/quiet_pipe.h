// A write onto a pipe or socket whose reader has gone raises SIGPIPE, which
// ends a process by default, and no library call may raise a signal. While
// a QuietPipe lives, SIGPIPE is blocked on the calling thread; a SIGPIPE
// that a write answered with EPIPE left pending is taken before the
// caller's mask comes back, so the caller sees the EPIPE alone. The
// process's disposition is never touched, and a SIGPIPE that was pending
// before is left pending.
#pragma once

#include <signal.h>

class QuietPipe {
 public:
  QuietPipe();
  ~QuietPipe();  // keeps errno
  QuietPipe(const QuietPipe&) = delete;
  QuietPipe& operator=(const QuietPipe&) = delete;

  // Tells the guard how the writes went: `error` is the errno of a failure.
  void failed_with(int error);

 private:
  sigset_t saved_;
  bool blocked_ = false;
  bool pending_before_ = false;
  bool broken_ = false;
};
