#include "platform/output/pending_output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace {

// The pending file as unlinkat takes it (AT_FDCWD for a path), in a fixed C
// string, so that a signal handler can remove it without allocating.
char g_pending_name[PATH_MAX + 1];
volatile sig_atomic_t g_pending_folder = AT_FDCWD;
volatile sig_atomic_t g_have_pending = 0;
// SIGPIPE as the caller left it: ignored, or to end the program.
bool g_caller_ignores_pipe = false;

// The HeldSignals scopes open now (a discard may open one inside a
// commit's), and the first ending signal that came while one was open: the
// handler only notes it, and the last scope to close acts on it. Lock-free
// atomics, so the handler may touch them on any thread.
std::atomic<int> g_held_depth{0};
std::atomic<int> g_held_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

// Removes the pending file and ends the program as `sig` would have.
void end_by(int sig) {
  remove_pending_output();
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_signal(int sig) {
  if (g_held_depth.load() > 0) {
    int none = 0;
    g_held_signal.compare_exchange_strong(none, sig);
    return;
  }
  end_by(sig);
}

void record(int folder, const char* name, std::size_t length) {
  g_have_pending = 0;
  if (length > PATH_MAX) return;
  std::memcpy(g_pending_name, name, length);
  g_pending_name[length] = '\0';
  g_pending_folder = folder;
  g_have_pending = 1;
}

}  // namespace

void set_pending_output(const std::string& path) { record(AT_FDCWD, path.c_str(), path.size()); }

void set_pending_output_at(int folder_fd, const char* name) { record(folder_fd, name, std::strlen(name)); }

void clear_pending_output() { g_have_pending = 0; }

void remove_pending_output() {
  if (g_have_pending) unlinkat(g_pending_folder, g_pending_name, 0);
  g_have_pending = 0;
}

void install_output_cleanup(BrokenPipe pipe) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  // The handler returns only inside a HeldSignals scope; a call it
  // interrupted there goes on instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int sig : ENDING_SIGNALS) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
      if (sig == SIGPIPE) g_caller_ignores_pipe = true;
      continue;
    }
    // A broken pipe is then seen as EPIPE where it matters (standard output)
    // and changes nothing where it does not (standard error).
    if (sig == SIGPIPE && pipe == BrokenPipe::IsError)
      signal(SIGPIPE, SIG_IGN);
    else
      sigaction(sig, &sa, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

void end_on_broken_pipe() {
  if (g_caller_ignores_pipe) return;
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  HeldSignals held;
  remove_pending_output();
  signal(SIGPIPE, SIG_DFL);
  sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
  raise(SIGPIPE);
}

HeldSignals::HeldSignals() { g_held_depth.fetch_add(1); }

HeldSignals::~HeldSignals() {
  if (g_held_depth.fetch_sub(1) != 1) return;
  // A signal from here on finds no scope open and acts at once.
  const int sig = g_held_signal.exchange(0);
  if (sig != 0) end_by(sig);
}
