// unvorn on a terminal: the progress line (for large inputs only, never
// with -q, erased at the end), and no squeezed data read from one.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/e2e/unvorn_support.h"
#include "tests/support/generated_data.h"

using namespace unvorn_test;

namespace {

// Runs unvorn in `cwd` with standard error on a terminal (standard input
// too when `input_too`, else on /dev/null, as standard output always is);
// answers all that reached the terminal and the status.
RunResult run_on_terminal(const std::vector<std::string>& args, const std::string& cwd, bool input_too = false) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty failed";
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || dup2(input_too ? slave : null_fd, 0) < 0 || dup2(null_fd, 1) < 0 || dup2(slave, 2) < 0)
      _exit(126);
    close(master);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    exec_clean(unvorn_path(), args);
  }
  close(slave);
  RunResult r;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(master, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the child has closed the terminal
    r.err.append(chunk, static_cast<std::size_t>(n));
  }
  close(master);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return r;
}

// Some sandboxes have no pseudo-terminals; the tests then skip.
bool terminal_available() {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  close(master);
  close(slave);
  return true;
}

class UnvornProgress : public UnvornTest {
 protected:
  void SetUp() override {
    if (!terminal_available()) GTEST_SKIP() << "no pseudo-terminal here";
  }
};

}  // namespace

TEST_F(UnvornProgress, ShownOnATerminalForLargeInputsAndErasedAtTheEnd) {
  std::string big(12 << 20, '\0');
  GeneratedBytes(3).read(big.data(), big.size());
  make("big.sq", squeezed("BIG.DAT", big));
  ASSERT_GT(read_file(dir.file("big.sq")).size(), 5u << 20);
  make("small.sq", A_TXT_SQUEEZED);

  RunResult r = run_on_terminal({"-t", "big.sq"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("\runvorn: big.sq: ", 0), 0u) << hex(r.err.substr(0, 40));
  EXPECT_NE(r.err.find("\runvorn: big.sq:  50%"), std::string::npos);
  EXPECT_NE(r.err.find("\runvorn: big.sq:  99%"), std::string::npos);
  const std::string erase = "\r" + std::string(6 + 32, ' ') + "\r";
  ASSERT_GE(r.err.size(), erase.size());
  EXPECT_EQ(r.err.substr(r.err.size() - erase.size()), erase);
  EXPECT_EQ(r.err.find('\n'), std::string::npos);

  // Not with -q, not for a small input, and not when standard error is a file.
  EXPECT_EQ(run_on_terminal({"-tq", "big.sq"}, dir.path()).err, "");
  EXPECT_EQ(run_on_terminal({"-t", "small.sq"}, dir.path()).err, "");
  RunResult plain = unvorn({"-t", "big.sq"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
}

TEST_F(UnvornProgress, SqueezedDataIsNotReadFromATerminal) {
  RunResult r = run_on_terminal({}, dir.path(), true);
  EXPECT_EQ(r.status, 1);
  // The terminal shows each LF as CR LF.
  EXPECT_EQ(r.err, "unvorn: squeezed data is not read from a terminal; use -f to force it\r\n");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{});
}
