// Running the built programs when a test must watch them as they run: with
// standard output consumed as it comes (never stored whole), with their
// peak memory, or started in the background to be signalled.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MeasuredRun {
  int status = -1;        // exit status, or 128 + signal number
  std::string err;        // standard error, byte for byte
  long peak_rss_kb = -1;  // the program's peak resident memory (run_measured only)
};

// Runs a program (argv[0] is its path) in `cwd` with the clean environment of
// run_program and `env` added; every chunk of its standard output goes to
// `on_output` as it arrives. Answers once the program has ended.
MeasuredRun run_streamed(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         const std::function<void(const char* data, std::size_t size)>& on_output,
                         const std::vector<std::pair<std::string, std::string>>& env = {});

// run_streamed under the peak_memory launcher, which measures the program's
// own peak memory exactly, on any number of threads however they are
// scheduled (the kernel's ru_maxrss is neither: it would also count the
// test process's pages, and misses pages faulted on other CPUs).
MeasuredRun run_measured(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         const std::function<void(const char* data, std::size_t size)>& on_output,
                         const std::vector<std::pair<std::string, std::string>>& env = {});

// Starts a program in the background, its standard output and error on
// /dev/null and the given signals ignored, as nohup does; answers its pid.
pid_t start_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<int>& ignored_signals = {});

// Waits for a started program; its exit status, or 128 + signal number.
int wait_program(pid_t pid);

// True (and the status set as wait_program answers it) once a started
// program has ended; false while it runs.
bool program_has_ended(pid_t pid, int& status);

// The size of the output a running program is writing in `dir`: a file it
// holds open there that has no name yet (an unnamed temporary) or only a
// hidden one (a name beginning with '.'); -1 while it holds none.
long long output_in_progress(pid_t pid, const std::string& dir);

// Bytes free to an unprivileged writer on the file system holding `path`.
std::uint64_t free_bytes(const std::string& path);
