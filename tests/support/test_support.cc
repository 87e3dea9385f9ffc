/*
 * Launches programs under controlled conditions and gives tests the file and text helpers around
 * that. run_program makes a TempDir for the standard streams, forks, and lets the child set up
 * descriptors, limits, signals and identity before exec_clean replaces it with the program. The
 * parent waits, then reads the captured output back with read_file. The order of the child's steps
 * matters, since several of them limit what the later ones may do. The address-space limit travels
 * from run_program to exec_clean through a file-level variable, set only in the forked child.
 */
#include "tests/support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Has the kernel answer every fchmod of this process (and what it execs)
// with `err`, as FAT or a network share does; the file itself is untouched.
bool refuse_fchmod(int err) {
  // Compares the number of the call: a match falls through to the error return, anything else
  // skips one instruction to the allow.
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmod, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(err) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // The kernel lets an unprivileged process install a filter only once it has given up gaining
  // privileges, so that call comes first.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Uses lstat, so a symbolic link is itself unlinked and the tree it points to is left alone. A
// missing path is no error.
void remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A test may have left the folder without read or write permission; its entries could then not
    // be listed or removed.
    chmod(path.c_str(), 0700);
    for (const std::string& name : list_dir(path)) remove_tree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/vorn-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() { remove_tree(path_); }

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string golden_file(const std::string& name) {
  const std::string path = std::string(golden_dir()) + "/" + name;
  // Checked first because read_file would turn a missing example into empty bytes.
  if (!file_exists(path)) throw std::runtime_error("no stored example " + path);
  return read_file(path);
}

// A dangling symbolic link counts as existing, because lstat does not follow it.
bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A folder that cannot be opened gives an empty list. Sorting makes the result independent of the
// order in which the file system returns entries.
std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

void set_mtime(const std::string& path, long long seconds) {
  struct timeval tv[2];
  tv[0].tv_sec = tv[1].tv_sec = static_cast<time_t>(seconds);
  tv[0].tv_usec = tv[1].tv_usec = 0;
  if (utimes(path.c_str(), tv) != 0) throw std::runtime_error("utimes failed");
}

// Returns -1 when the file cannot be examined.
long long get_mtime(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtime);
}

namespace {
// The address-space limit that exec_clean puts on the program it starts (-1: none).
long long g_exec_address_space_limit = -1;
}  // namespace

void exec_clean(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> env_strings = {"PATH=/usr/bin:/bin", "TZ=UTC", "LC_ALL=C"};
  // A variable given in `env` takes the place of its default (TZ=...).
  for (const auto& kv : env) {
    // The equals sign is part of the prefix, so giving TZ does not also remove a name such as
    // TZDIR. A name given twice in `env` keeps its last value.
    const std::string prefix = kv.first + "=";
    env_strings.erase(std::remove_if(env_strings.begin(), env_strings.end(),
                                     [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }),
                      env_strings.end());
    env_strings.push_back(prefix + kv.second);
  }
  std::vector<char*> envp;
  // These pointers lead into the strings, so env_strings must not change from here on.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings = {program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  if (g_exec_address_space_limit >= 0) {
    // Set last: the test process itself is far larger than the limit.
    struct rlimit rl;
    rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(g_exec_address_space_limit);
    setrlimit(RLIMIT_AS, &rl);
  }
  execve(program.c_str(), argv.data(), envp.data());
  // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied from
  // the test process.
  _exit(127);
}

// A setup step that is checked and fails in the child shows as status 126, a failed exec as 127. A
// signal gives 128 plus its number: SIGPIPE, 13, becomes 141.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  TempDir io;
  std::string out_path = options.stdout_path.empty() ? io.file("out") : options.stdout_path;
  std::string err_path = options.stderr_path.empty() ? io.file("err") : options.stderr_path;
  std::string in_path = io.file("in");
  write_file(in_path, options.stdin_data);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The streams are opened before the change of folder, user and umask, so relative stream paths
    // start from the test's own folder and the files are created with the test's rights. A
    // relative program path is resolved later, from options.cwd.
    int in = open(options.stdin_path.empty() ? in_path.c_str() : options.stdin_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | (options.stdout_append ? O_APPEND : O_TRUNC), 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(options.stderr_to_stdout ? out : err, 2);
    if (chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.file_size_limit >= 0) {
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(options.file_size_limit);
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    signal(SIGPIPE, SIG_DFL);
    // With the signal ignored, a write past the file size limit fails with an error instead of
    // ending the program. Ignored signals stay ignored across the exec.
    signal(SIGXFSZ, SIG_IGN);
    for (int sig : options.ignored_signals) signal(sig, SIG_IGN);
    if (options.umask >= 0) umask(static_cast<mode_t>(options.umask));
    for (int fd : {1, 2}) {
      if (!(fd == 1 ? options.stdout_to_closed_pipe : options.stderr_to_closed_pipe)) continue;
      int p[2];
      if (pipe(p) != 0) _exit(126);
      // With the only read end closed, a write raises SIGPIPE, or fails with EPIPE where that
      // signal is ignored.
      close(p[0]);
      dup2(p[1], fd);
      close(p[1]);
    }
    // Groups go before the user, because a process that has given up root may no longer change
    // them.
    if (options.gid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.gid)) != 0)) _exit(126);
    if (options.uid >= 0 && setuid(static_cast<uid_t>(options.uid)) != 0) _exit(126);
    if (options.process_limit >= 0) {
      // After the change of user: the limit counts the new user's threads.
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(options.process_limit);
      if (setrlimit(RLIMIT_NPROC, &rl) != 0) _exit(126);
    }
    if (options.stdout_to_terminal) {
      // The master stays open in the program, so the terminal stays up.
      int master = posix_openpt(O_RDWR | O_NOCTTY);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(126);
      int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
      if (slave < 0 || dup2(slave, 1) < 0) _exit(126);
      close(slave);
    }
    // Closed after the other descriptors are set up; otherwise a later open would take the freed
    // low number.
    for (int fd : options.closed_descriptors) close(fd);
    g_exec_address_space_limit = options.address_space_limit;
    if (options.chmod_errno && !refuse_fchmod(options.chmod_errno)) _exit(126);
    exec_clean(program, args, options.env);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  RunResult r;
  if (WIFEXITED(wstatus))
    r.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus))
    r.status = 128 + WTERMSIG(wstatus);
  // Only captures in the temporary folder are read back; with a path from the caller the field
  // stays empty.
  if (options.stdout_path.empty()) r.out = read_file(out_path);
  if (options.stderr_path.empty()) r.err = read_file(err_path);
  return r;
}

std::string hex(const std::string& bytes) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Without the cast, a signed char FF would widen to FFFFFFFF.
    std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(bytes[i]));
    if (i) s += ' ';
    s += b;
  }
  return s;
}

// Skips every character that is not a hex digit, even inside a pair, and drops an unpaired last
// digit. For "76", 7 is held until 6 arrives, giving 7 * 16 + 6 = 118.
std::string unhex(const std::string& text) {
  std::string out;
  int nibble = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (nibble < 0)
      nibble = v;
    else {
      out += static_cast<char>(nibble * 16 + v);
      nibble = -1;
    }
  }
  return out;
}

// An LF that already follows a CR gains another, so CR LF becomes CR CR LF.
std::string crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}
