/*
 * Forks a child, sets up its descriptors and folder, execs the program and turns its wait status
 * into a single number. run_streamed stays with the child and drains its two pipes until both
 * close; run_measured goes through it with a launcher in front. start_program returns at once,
 * leaving the caller to collect the pid through wait_program or program_has_ended. Two further
 * queries look at a running program's open files and at free disk space.
 */
#include "tests/support/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include "tests/support/test_support.h"

namespace {

// Execs the program in the child, with the environment run_program gives.
[[noreturn]] void exec_child(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                             int out_fd, int err_fd, const std::vector<std::pair<std::string, std::string>>& env) {
  int in = open("/dev/null", O_RDONLY);
  // A failed setup step shows up as exit status 126. _exit skips the parent's atexit handlers and
  // stdio buffers, which fork copied into the child.
  if (in < 0 || dup2(in, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(126);
  if (chdir(cwd.c_str()) != 0) _exit(126);
  // An ignored signal stays ignored across exec, so the default is put back here.
  signal(SIGPIPE, SIG_DFL);
  exec_clean(program, args, env);
}

// Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
int decode_status(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

}  // namespace

MeasuredRun run_streamed(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         const std::function<void(const char* data, std::size_t size)>& on_output,
                         const std::vector<std::pair<std::string, std::string>>& env) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the program; the copies dup2 makes on 1 and
  // 2 lack the flag and survive.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) exec_child(program, args, cwd, out_pipe[1], err_pipe[1], env);
  // While the parent held a write end, the read ends would not report end of file and the loop
  // below would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);

  MeasuredRun run;
  std::vector<char> chunk(1 << 20);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_pipes = 2;
  // Both pipes are served in one loop, since a child blocked on a full error pipe would stop
  // producing output too.
  while (open_pipes > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the closed pipe drops out while the other goes on.
        fds[i].fd = -1;
        --open_pipes;
      } else if (i == 0) {
        on_output(chunk.data(), static_cast<std::size_t>(n));
      } else {
        run.err.append(chunk.data(), static_cast<std::size_t>(n));
      }
    }
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  run.status = decode_status(wstatus);
  return run;
}

MeasuredRun run_measured(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         const std::function<void(const char* data, std::size_t size)>& on_output,
                         const std::vector<std::pair<std::string, std::string>>& env) {
#ifdef PEAK_MEMORY_PATH
  char report[] = "/tmp/peak-memory-XXXXXX";
  int fd = mkstemp(report);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  // Just the name is needed: the launcher receives it as its first argument, ahead of the program
  // and its arguments.
  close(fd);
  std::vector<std::string> launcher_args = {report, program};
  launcher_args.insert(launcher_args.end(), args.begin(), args.end());
  MeasuredRun run = run_streamed(PEAK_MEMORY_PATH, launcher_args, cwd, on_output, env);
  std::ifstream(report) >> run.peak_rss_kb;
  unlink(report);
  return run;
#else
  (void)program, (void)args, (void)cwd, (void)on_output, (void)env;
  throw std::runtime_error("built without the peak_memory launcher");
#endif
}

pid_t start_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<int>& ignored_signals) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    for (int sig : ignored_signals) signal(sig, SIG_IGN);
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0) _exit(126);
    exec_child(program, args, cwd, null_fd, null_fd, {});
  }
  return pid;
}

// This reaps the child, so a pid can be waited for once.
int wait_program(pid_t pid) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  return decode_status(wstatus);
}

long long output_in_progress(pid_t pid, const std::string& dir) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  if (!d) return -1;
  long long size = -1;
  // The slash keeps a sibling out: "/tmp/a/" does not match "/tmp/ab/x".
  const std::string prefix = dir + "/";
  while (dirent* e = readdir(d)) {
    const std::string link = fds + "/" + e->d_name;
    char target[4096];
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    // readlink adds no terminating zero, so the length comes from n.
    const std::string path(target, static_cast<std::size_t>(n));
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string name = path.substr(prefix.size());
    // The kernel shows an unnamed file as "#inode (deleted)".
    const bool unnamed = name[0] == '#' && name.size() > 10 && name.compare(name.size() - 10, 10, " (deleted)") == 0;
    struct stat st;
    // stat follows the /proc link to the open file itself, which works even when the file has no
    // name.
    if ((unnamed || name[0] == '.') && stat(link.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      size = static_cast<long long>(st.st_size);
      break;
    }
  }
  closedir(d);
  return size;
}

// WNOHANG makes waitpid answer 0 while the child runs, leaving status untouched. A true answer has
// reaped the child, so asking again for that pid throws.
bool program_has_ended(pid_t pid, int& status) {
  int wstatus = 0;
  pid_t r = waitpid(pid, &wstatus, WNOHANG);
  if (r == 0) return false;
  if (r < 0) throw std::runtime_error("waitpid failed");
  status = decode_status(wstatus);
  return true;
}

std::uint64_t free_bytes(const std::string& path) {
  struct statvfs st;
  if (statvfs(path.c_str(), &st) != 0) return 0;
  // Blocks are counted in units of f_frsize: 1000 blocks of 4096 give 4096000 bytes. A failed
  // statvfs answers 0, the same as a full disk.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}
