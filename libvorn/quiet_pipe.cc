/*
 * Works through the calling thread's signal mask, so a guard must be made and destroyed on the
 * same thread, with failed_with called in between.
 */
#include "libvorn/quiet_pipe.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace {

sigset_t pipe_only() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool pipe_pending() {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

QuietPipe::QuietPipe() {
  const sigset_t set = pipe_only();
  // A SIGPIPE pending now is the caller's, held by the caller's own mask.
  pending_before_ = pipe_pending();
  blocked_ = pthread_sigmask(SIG_BLOCK, &set, &saved_) == 0;
}

void QuietPipe::failed_with(int error) { broken_ = broken_ || error == EPIPE; }

QuietPipe::~QuietPipe() {
  if (!blocked_) return;
  const int saved_errno = errno;
  // Must come before the mask is restored, which would deliver a signal still pending.
  if (broken_ && !pending_before_ && pipe_pending()) {
    const sigset_t set = pipe_only();
    // A zero timeout polls, so the destructor never waits for a signal.
    const struct timespec now = {0, 0};
    while (sigtimedwait(&set, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  errno = saved_errno;
}
