// peak_memory REPORT PROGRAM ARGS...: runs PROGRAM with the standard streams
// it is given, writes the program's peak resident memory in KB to the file
// REPORT, and ends with its exit status (128 + signal number when a signal
// ended it).
//
// The kernel's own high-water mark (ru_maxrss, VmHWM) is not exact for a
// program on many threads: it is taken from the resident counts that every
// CPU keeps apart and adds to the shared total only a batch of pages at a
// time, so it misses up to a batch per CPU, by where the threads happened
// to run (up to 1.4 MB of 12 MB seen on 15 CPUs). Resident memory only
// shrinks when the program gives memory back or a thread ends, so the
// launcher traces the program from its exec, stops a thread at each call
// that can unmap pages and at its end, and keeps the largest exact figure
// read there (Rss of /proc/PID/smaps_rollup, a walk of the page tables).
// The pages of the launcher that the program was forked from are never
// counted.
//
// Where the tracing cannot be had (not Linux, or a host that refuses
// ptrace or seccomp), the launcher fails with 125 rather than report a
// figure that follows the scheduling.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>

#include <cstddef>
#define EXACT_PEAK 1
#if defined(__x86_64__)
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_X86_64;
#else
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_AARCH64;
#endif
#endif

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "peak_memory: %s: %s\n", what, std::strerror(errno));
  return 125;
}

int exit_code(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

bool write_report(const char* path, long kb) {
  char line[32];
  int n = std::snprintf(line, sizeof line, "%ld\n", kb);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  return fd >= 0 && write(fd, line, static_cast<std::size_t>(n)) == n && close(fd) == 0;
}

#ifdef EXACT_PEAK

// The calls that can make pages no longer resident: brk, mmap and mremap
// can drop pages as well as add them.
constexpr long RELEASING_CALLS[] = {SYS_munmap, SYS_madvise, SYS_mremap, SYS_mmap, SYS_brk};
constexpr std::size_t RELEASING_COUNT = sizeof RELEASING_CALLS / sizeof *RELEASING_CALLS;

// Stops the calling thread and all it starts, for its tracer, before each
// releasing call; lets every other call through untouched.
bool trace_releasing_calls() {
  sock_filter code[RELEASING_COUNT + 6];
  std::size_t n = 0;
  code[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  code[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_ARCH, 1, 0);
  code[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  code[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  for (std::size_t i = 0; i < RELEASING_COUNT; ++i) {
    const auto to_trace = static_cast<unsigned char>(RELEASING_COUNT - i);
    code[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(RELEASING_CALLS[i]), to_trace, 0);
  }
  code[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  code[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE);
  sock_fprog program{static_cast<unsigned short>(n), code};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

// The process's resident memory in KB as its page tables hold it now; 0
// when it cannot be read.
long resident_kb(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/smaps_rollup", static_cast<int>(pid));
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  char text[4096];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* rss = std::strstr(text, "\nRss:");
  return rss ? std::strtol(rss + 5, nullptr, 10) : 0;
}

int run_traced(const char* report, char** argv) {
  pid_t pid = fork();
  if (pid < 0) return fail("fork");
  if (pid == 0) {
    // Stopped until the tracer has its options set: a traced call before
    // then would fail instead of stopping.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || raise(SIGSTOP) != 0 || !trace_releasing_calls()) {
      std::fprintf(stderr, "peak_memory: cannot trace: %s\n", std::strerror(errno));
      _exit(125);
    }
    execv(argv[0], argv);
    _exit(127);
  }
  // Processes it starts are traced too: the filter goes with them, and an
  // untraced process would see its releasing calls fail.
  const long options = PTRACE_O_TRACESECCOMP | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
                       PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  std::set<pid_t> known;  // a thread's or process's first stop is the SIGSTOP it starts with
  bool exec_done = false;
  long peak = 0;
  int status = 0;
  for (;;) {
    const pid_t tid = waitpid(-1, &status, __WALL);
    if (tid < 0) {
      if (errno == EINTR) continue;
      return fail("waitpid");
    }
    if (!WIFSTOPPED(status)) {
      if (tid == pid) break;
      continue;
    }
    int deliver = WSTOPSIG(status);
    const int event = status >> 16;
    if (known.insert(tid).second && deliver == SIGSTOP) {
      deliver = 0;
      if (tid == pid && ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options)) != 0) {
        kill(pid, SIGKILL);
        return fail("ptrace");
      }
    } else if (deliver == SIGTRAP && event != 0) {
      deliver = 0;
      if (event == PTRACE_EVENT_EXEC) exec_done = true;
      if (exec_done && (event == PTRACE_EVENT_SECCOMP || event == PTRACE_EVENT_EXIT)) {
        const long kb = resident_kb(pid);
        if (kb > peak) peak = kb;
      }
    }
    ptrace(PTRACE_CONT, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  if (!write_report(report, peak)) return 125;
  return exit_code(status);
}

#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 125;
#ifdef EXACT_PEAK
  return run_traced(argv[1], argv + 2);
#else
  (void)argv;
  errno = ENOSYS;
  return fail("no exact measure on this host");
#endif
}
