// What the unvorn tests share: a fresh folder to run in, squeezing with the
// built vorn, running the built unvorn there, and the files of a folder
// tree before and after.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace unvorn_test {

// 1985-01-01 12:00:00 UTC (the tests run with TZ=UTC): date 0A21, time 6000.
constexpr long long STAMP_1985 = 473428800;
inline const std::string TRAILER_1985 = unhex("77 FF 21 0A 00 60 98 69");

// The format's worked example: A.TXT holding the one byte 0x41.
inline const std::string A_TXT_SQUEEZED = golden_file("examples/A.TQT");

using Tree = std::map<std::string, std::string>;  // path under the folder -> bytes

// Every regular file under `root`, by its path below it; "@" marks any
// other entry (a link, a FIFO).
inline void collect(const std::string& root, const std::string& below, Tree& tree) {
  for (const std::string& name : list_dir(root + (below.empty() ? "" : "/" + below))) {
    const std::string rel = below.empty() ? name : below + "/" + name;
    struct stat st;
    if (lstat((root + "/" + rel).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      collect(root, rel, tree);
    else
      tree[rel] = S_ISREG(st.st_mode) ? read_file(root + "/" + rel) : "@";
  }
}

inline Tree tree_of(const std::string& root) {
  Tree t;
  collect(root, "", t);
  return t;
}

inline void make_tree(const TempDir& d, const Tree& files) {
  for (const auto& [path, bytes] : files) {
    const std::size_t cut = path.rfind('/');
    if (cut != std::string::npos) mkdir(d.file(path.substr(0, cut)).c_str(), 0755);
    write_file(d.file(path), bytes);
    set_mtime(d.file(path), STAMP_1985);
  }
}

// A row of a table of whole runs: the folder before, the command line, what
// it prints and returns, and the folder after.
struct Row {
  std::string what;
  Tree before;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
  Tree after;
  std::string stdin_file = {};   // of `before`: standard input
  bool stdout_terminal = false;  // standard output a pseudo-terminal
};

class UnvornTest : public ::testing::Test {
 protected:
  RunResult unvorn(const std::vector<std::string>& args, RunOptions o = {}) {
    if (o.cwd.empty()) o.cwd = dir.path();
    return run_program(unvorn_path(), args, o);
  }

  // The squeezed bytes of a file named `name` holding `bytes`, dated 1985,
  // as the built vorn writes them to standard output.
  std::string squeezed(const std::string& name, const std::string& bytes) {
    TempDir scratch;
    write_file(scratch.file(name), bytes);
    set_mtime(scratch.file(name), STAMP_1985);
    RunOptions o;
    o.cwd = scratch.path();
    RunResult r = run_program(vorn_path(), {"-", name}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // Writes `bytes` as the file `name` in the test folder.
  void make(const std::string& name, const std::string& bytes) { write_file(dir.file(name), bytes); }

  TempDir dir;
};

}  // namespace unvorn_test
