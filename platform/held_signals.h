// Holds back the signals that end a run (SIGINT, SIGTERM, SIGHUP, SIGPIPE)
// while a temporary output file comes into being or goes away, so that no
// signal can fall between the file's creation and its being recorded for
// removal. A held signal is delivered, and cleans up, once the scope ends.
#pragma once

#include <signal.h>

class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t saved_;
};
