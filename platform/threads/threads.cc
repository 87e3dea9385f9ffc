/*
 * Finds the thread count from the affinity mask and an optional cap in the environment.
 */
#include "platform/threads/threads.h"

#include <sched.h>

#include <cstdlib>

unsigned parse_thread_count(std::string_view text) {
  // Six digits reach 999999 at most, so `n` cannot overflow.
  if (text.empty() || text.size() > 6) return 0;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

unsigned run_thread_count() {
  unsigned cpus = 1;
#if !defined(__EMSCRIPTEN__)
  // Emscripten has no affinity mask, and its default build no threads.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) cpus = static_cast<unsigned>(n);
  }
#endif
  const char* setting = std::getenv("VORN_THREADS");
  const unsigned cap = setting ? parse_thread_count(setting) : 0;
  // The cap only lowers: with 8 CPUs, 4 gives 4 and 16 gives 8.
  return cap > 0 && cap < cpus ? cap : cpus;
}
