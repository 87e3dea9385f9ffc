// Helpers for tests: temporary folders, whole-file reads and writes, and
// running the built programs the way a user does.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A fresh folder under TMPDIR, removed with everything in it at scope end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// Names in a folder, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& path);
// Sets a file's modification (and access) time, seconds since the epoch.
void set_mtime(const std::string& path, long long seconds);
long long get_mtime(const std::string& path);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, byte for byte
};

struct RunOptions {
  std::string cwd;                                       // working directory (required)
  std::vector<std::pair<std::string, std::string>> env;  // added to a clean environment
  std::string stdin_data;                                // fed to standard input
  std::string stdin_path;                                // when set, standard input is this file
  std::string stdout_path;                               // when set, standard output goes to this file
  bool stdout_append = false;                            // standard output's file opened to append
  bool stderr_to_stdout = false;                         // standard error the same open file (2>&1)
  std::string stderr_path;                               // when set, standard error goes to this file
  long long file_size_limit = -1;                        // RLIMIT_FSIZE in bytes, when >= 0
  long long address_space_limit = -1;                    // RLIMIT_AS in bytes, when >= 0
  // How a hostile or unlucky caller starts the program:
  std::vector<int> closed_descriptors;  // of 0, 1, 2: closed at the start
  bool stderr_to_closed_pipe = false;   // standard error a pipe nobody reads
  bool stdout_to_closed_pipe = false;   // standard output a pipe nobody reads
  bool stdout_to_terminal = false;      // standard output a pseudo-terminal
  std::vector<int> ignored_signals;     // set to be ignored at the start
  int umask = -1;                       // the program's umask, when >= 0
  int chmod_errno = 0;                  // when set, every fchmod fails with it, as
                                        // on a file system that keeps no modes
  int uid = -1;                         // run as this user and group (the
  int gid = -1;                         // tests must be root), when >= 0
  long long process_limit = -1;         // RLIMIT_NPROC once the user is set, when >= 0
};

// In a forked child: replaces the process by the program with its arguments
// (argv[0] is the program's path) in the clean environment the tests use
// (PATH, TZ=UTC, LC_ALL=C, then `env`). Exits 127 if the exec fails.
[[noreturn]] void exec_clean(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::pair<std::string, std::string>>& env = {});

// Runs a program with arguments (argv[0] is the program's path) and waits.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options);

// The built programs.
inline const char* vorn_path() { return VORN_PATH; }
inline const char* type_path() { return TYPE_PATH; }
inline const char* unvorn_path() { return UNVORN_PATH; }

// The stored examples: tests/golden/ and one of its files ("examples/A.TQT"),
// byte for byte. A missing file throws, so a renamed one fails loudly.
inline const char* golden_dir() { return VORN_GOLDEN_DIR; }
std::string golden_file(const std::string& name);

// Bytes as hex pairs ("76 FF 00"), for readable failure messages.
std::string hex(const std::string& bytes);
// The reverse: "76 FF 00" to bytes; blanks are ignored.
std::string unhex(const std::string& text);
// Text as a DOS text stream writes it: each LF becomes CR LF.
std::string crlf(const std::string& text);
