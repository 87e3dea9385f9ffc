// type where its standard streams matter: standard output that is the very
// file being listed, and a stored name shown on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

std::string banner(const std::string& name) {
  return crlf("\n\n======================== Listing " + name + " ========================\n");
}

// A squeezed file of the empty input, under a stored name of our choosing.
std::string empty_squeezed(const std::string& stored_name) {
  return unhex("76 FF 00 00") + stored_name + std::string(1, '\0') + unhex("00 00 77 FF 21 0A 00 60 98 69");
}

// Runs type in `dir` with standard error on a fresh terminal (raw, so the
// bytes arrive as written) and standard output to a file; answers what the
// terminal received and sets `status`.
std::string run_type_on_terminal(const TempDir& dir, const std::vector<std::string>& args, int& status) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
  std::string slave_name = ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int slave = open(slave_name.c_str(), O_RDWR);
    struct termios mode;
    if (slave < 0 || tcgetattr(slave, &mode) != 0) _exit(126);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    int out = open(dir.file(".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(dir.path().c_str()) != 0 || out < 0) _exit(126);
    dup2(out, 1);
    dup2(slave, 2);
    close(master);
    exec_clean(type_path(), args);
  }
  std::string received;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has ended and closed the terminal
    received.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  int raw = 0;
  waitpid(pid, &raw, 0);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return received;
}

}  // namespace

TEST(TypeStreams, FileThatIsStandardOutputIsSkipped) {
  // As `type a.txt b.txt >> a.txt` is typed: a.txt would grow without end.
  struct Case {
    const char* redirection;
    std::string left_in_a;
  };
  const Case cases[] = {
      {">>", "abc\n" + crlf("def\n")}, {">", crlf("def\n")},  // emptied by the shell, then skipped all the same
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirection);
    TempDir dir;
    write_file(dir.file("a.txt"), "abc\n");
    write_file(dir.file("b.txt"), "def\n");
    RunOptions options;
    options.cwd = dir.path();
    RunResult r = run_program(
        "/bin/sh", {"-c", std::string("exec \"$0\" a.txt b.txt ") + c.redirection + " a.txt", type_path()}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, banner("a.txt") + crlf("type: a.txt is the output file\n") + banner("b.txt"));
    EXPECT_EQ(read_file(dir.file("a.txt")), c.left_in_a);
    EXPECT_EQ(read_file(dir.file("b.txt")), "def\n");
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
  }
}

TEST(TypeStreams, StoredNameControlBytesShowAsQuestionMarksOnATerminal) {
  const std::string stored =
      "A\x1b]0;owned\x07"
      "B\x7f\t.TXT\xe9";
  TempDir dir;
  write_file(dir.file("x.tqt"), empty_squeezed(stored));

  int status = -1;
  std::string terminal = run_type_on_terminal(dir, {"x.tqt"}, status);
  if (terminal == "no terminal") GTEST_SKIP() << "no pseudo-terminal on this machine";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(hex(terminal), hex(banner("x.tqt") + crlf("\nx.tqt -> A?]0;owned?B??.TXT\xe9\n\n")));

  // Redirected, the name goes out byte for byte.
  RunOptions options;
  options.cwd = dir.path();
  RunResult r = run_program(type_path(), {"x.tqt"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(hex(r.err), hex(banner("x.tqt") + crlf("\nx.tqt -> " + stored + "\n\n")));
  EXPECT_EQ(r.out, "");
}

TEST(TypeStreams, StoredNameC1ControlsShowAsQuestionMarksOnATerminal) {
  // CSI as one byte, CSI and OSC and the first and last C1 control in UTF-8,
  // then UTF-8 characters whose later bytes lie in 0x80 to 0x9F (U+0101,
  // U+201B), which are no controls, and a stray byte of that range.
  const std::string stored =
      "A\x9b"
      "B\xc2\x9b"
      "C\xc2\x9d"
      "D\xc2\x80\xc2\x9f"
      "E\xc4\x81"
      "F\xe2\x80\x9b"
      "G\x85";
  TempDir dir;
  write_file(dir.file("x.tqt"), empty_squeezed(stored));

  int status = -1;
  std::string terminal = run_type_on_terminal(dir, {"x.tqt"}, status);
  if (terminal == "no terminal") GTEST_SKIP() << "no pseudo-terminal on this machine";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(hex(terminal), hex(banner("x.tqt") + crlf("\nx.tqt -> A?B?C?D??E\xc4\x81"
                                                      "F\xe2\x80\x9b"
                                                      "G?\n\n")));

  // Redirected, the name goes out byte for byte.
  RunOptions options;
  options.cwd = dir.path();
  RunResult r = run_program(type_path(), {"x.tqt"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(hex(r.err), hex(banner("x.tqt") + crlf("\nx.tqt -> " + stored + "\n\n")));
}
