// Fuzz target: any bytes offered to unvorn as a squeezed input, through its
// whole strict path. It must neither crash, hang nor touch memory outside
// its tables; checking (-t), listing (-l) and restoring to standard output
// (-c) must judge the data alike; and restoring to files must leave only
// regular files inside the target folder, never an unfinished temporary one.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/process/process.h"
#include "platform/streams/out_stream.h"
#include "restorer/restore_run.h"

namespace {

// Ends the fuzzer as a crash (libFuzzer then keeps the input) when one run
// of unvorn takes longer than the fuzzer's own timeout would allow.
void watch_run(bool running) {
  static std::atomic<long long> started{0};  // seconds since the epoch; 0 between runs
  static const bool watching = [] {
    std::thread([] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long long since = started.load();
        if (since != 0 && std::time(nullptr) - since > 10) fail_loudly("unvorn ran longer than 10 s on one input");
      }
    }).detach();
    return true;
  }();
  (void)watching;
  started.store(running ? static_cast<long long>(std::time(nullptr)) : 0);
}

int run(std::vector<std::string> args) {
  args.insert(args.begin(), "unvorn");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // unvorn's cleanup takes over the signals that end a run, SIGALRM among
  // them, and would end the fuzzer at its timer's next tick. A signal that
  // the caller ignores stays ignored, so SIGALRM is ignored while unvorn runs
  // and libFuzzer's handler put back after; the timer ticks on, and a run
  // that hangs meanwhile is caught by the watchdog.
  struct sigaction ignore = {}, fuzzer_alarm;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGALRM, &ignore, &fuzzer_alarm);
  watch_run(true);
  int status = run_restorer(static_cast<int>(args.size()), argv.data());
  watch_run(false);
  sigaction(SIGALRM, &fuzzer_alarm, nullptr);
  out_flush(standard_output());
  return status;
}

// Exit statuses by how bad: 0, then 2 (warnings), then 1 (errors).
int severity(int status) { return status == 0 ? 0 : status == 2 ? 1 : 2; }

// A folder of this process's own for the restored files, removed when the
// process ends (empty, as each run leaves it): the replay of the seeds runs
// in every test run and must leave nothing behind.
struct TargetFolder {
  std::string path;
  TargetFolder() : path(write_scratch_file(nullptr, 0)) {
    remove_scratch_file(path);
    if (mkdir(path.c_str(), 0700) != 0) fail_loudly("cannot make the target folder");
    umask(0);
  }
  ~TargetFolder() { rmdir(path.c_str()); }
};

const std::string& target_folder() {
  static const TargetFolder folder;
  return folder.path;
}

// Checks what a restore left in the folder, then empties it. A temporary
// file is made 0600 and gets its final bits, the squeezed input's (0666
// here), only when committed, so every finished file is 0666 and a leftover
// one stands out, whatever name a squeezed file stored.
void check_and_empty_folder(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (!d) fail_loudly("cannot read the target folder");
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) fail_loudly("the restore made something but a file");
    if ((st.st_mode & 07777) != 0666) fail_loudly("a temporary file was left behind");
    unlink(path.c_str());
  }
  closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path = write_scratch_file(data, size);
  if (chmod(path.c_str(), 0666) != 0) fail_loudly("cannot set the input's mode");
  discard_standard_streams();
  int test_status = run({"-t", path});
  int list_status = run({"-l", path});
  int stdout_status = run({"-c", path});
  if (test_status != list_status || test_status != stdout_status)
    fail_loudly("-t, -l and -c judged the same data differently");

  const std::string& folder = target_folder();
  int restore_status = run({"-q", "-f", "-C", folder, path});
  if (severity(restore_status) < severity(test_status)) fail_loudly("restoring to files found less wrong than -t");
  check_and_empty_folder(folder);
  remove_scratch_file(path);
  return 0;
}
