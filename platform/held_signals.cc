/*
 * Blocks four signals, then puts back the saved mask, so an inner scope's end leaves an outer
 * scope's block standing.
 */
#include "platform/held_signals.h"

#include <initializer_list>

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, &saved_);
}

HeldSignals::~HeldSignals() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
