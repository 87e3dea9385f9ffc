/*
 * Restores the mask saved at construction rather than unblocking, so signals already blocked stay
 * blocked.
 */
#include "platform/output/held_signals.h"

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : ENDING_SIGNALS) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, &saved_);
}

HeldSignals::~HeldSignals() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
