// Holds back the signals that end a run and that the programs clean up on
// (ENDING_SIGNALS) while a temporary output file comes into being or
// goes away, so that no signal can fall between the file's creation and its
// being recorded for removal. A held signal is delivered, and cleans up,
// once the scope ends.
#pragma once

#include <signal.h>

#include <array>

// The catchable signals whose default action ends the program and after
// which no temporary file may be left: SIGINT, SIGTERM, SIGHUP, SIGPIPE,
// SIGXCPU (a soft CPU limit), SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2.
// SIGXFSZ is not among them: the programs ignore it, so a file-size limit
// is a write error.
inline constexpr std::array<int, 10> ENDING_SIGNALS = {SIGINT,  SIGTERM,   SIGHUP,  SIGPIPE, SIGXCPU,
                                                       SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2};

class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t saved_;
};
