#include "platform/output/pending_output.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/output/held_signals.h"

namespace {

// A fixed C string, so that a signal handler can remove it without allocating.
char g_pending_temp[PATH_MAX + 1];
volatile sig_atomic_t g_have_pending = 0;

void on_signal(int sig) {
  remove_pending_output();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void set_pending_output(const std::string& path) {
  g_have_pending = 0;
  if (path.size() > PATH_MAX) return;
  std::memcpy(g_pending_temp, path.c_str(), path.size() + 1);
  g_have_pending = 1;
}

void clear_pending_output() { g_have_pending = 0; }

void remove_pending_output() {
  if (g_have_pending) unlink(g_pending_temp);
  g_have_pending = 0;
}

void install_output_cleanup() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : ENDING_SIGNALS) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  // A file-size limit then shows as a write error, reported and cleaned up.
  signal(SIGXFSZ, SIG_IGN);
}
