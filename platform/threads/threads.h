// The threads of a run: how many it may put on one large file, and how
// one file's workers are started.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

// How many threads a run may put on one large file: the CPUs that the
// process may run on (its affinity mask), capped by VORN_THREADS where
// that holds a positive number. The setting is the host's knob, like
// DOS_DRIVE_B: it changes no byte of any output, only how fast it comes.

// At least 1.
unsigned run_thread_count();

// The count a VORN_THREADS or -T value asks for; 0 when the text is not a
// positive whole number (the variable is then ignored, -T refuses it).
unsigned parse_thread_count(std::string_view text);

// Starting the worker threads of one large file's squeeze or restore: the
// one policy for both. The host may refuse a thread (a process limit, no
// memory for its stack, a build without threads): the work then goes on
// with those that started, down to none, when the caller's own thread does
// it all. No refusal ever leaves the start as an exception or ends the
// process. Workers start with every signal blocked, so that a program's
// handlers (removing a temporary file, a broken pipe) run on the caller's
// thread alone, and the library's callers keep their own signal handling.

// The most threads one file's work puts to work, whatever the caller asks.
constexpr unsigned MOST_THREADS_PER_FILE = 64;

// Where std::thread can never start a thread (WebAssembly without its
// thread support), a start is not even tried: such a build may abort on the
// exception instead of throwing it.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool HOST_STARTS_THREADS = false;
#else
constexpr bool HOST_STARTS_THREADS = true;
#endif

// Blocks every signal on the calling thread while it lives, so the threads
// started meanwhile inherit the full mask; the caller's mask comes back.
class QuietThreads {
 public:
  QuietThreads() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~QuietThreads() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  QuietThreads(const QuietThreads&) = delete;
  QuietThreads& operator=(const QuietThreads&) = delete;

 private:
  sigset_t saved_;
};

// Starts up to `count` threads running `body(i)`, i from 0, into `threads`,
// every signal blocked on them, and stops at the first the host refuses.
// `startable` is a test seam: the starts past that many are refused as the
// host refuses them.
template <class Body>
void start_threads(std::vector<std::thread>& threads, unsigned count, unsigned startable, const Body& body) {
  if (!HOST_STARTS_THREADS) return;
  QuietThreads quiet;
  try {
    threads.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      if (i >= startable) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      threads.emplace_back(body, i);
    }
  } catch (...) {
    // std::system_error, or no memory for the thread: those started do the work.
  }
}
