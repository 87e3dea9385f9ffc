// type and unvorn on one large squeezed file with one thread and with
// several (VORN_THREADS, -T): standard output, standard error, status and
// the files left must be the same, for sound files, for several squeezed
// files in one input, and for files cut or flipped in the middle.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/unvorn_support.h"
#include "tests/support/generated_data.h"
#include "tests/support/test_support.h"

namespace {

using unvorn_test::UnvornTest;

class Threads : public UnvornTest {
 protected:
  void SetUp() override {
    // Enough code stream for many chunks of the threads' decoding.
    ASSERT_TRUE(write_generated_file(dir.file("raw"), 5000000, 26));
    big = read_file(dir.file("raw"));
    squeezed_big = squeezed("BIG.TXT", big);
    ASSERT_GT(squeezed_big.size(), 2000000u);
  }

  RunResult run(const char* program, const std::vector<std::string>& args, const std::string& threads,
                const std::string& cwd) {
    RunOptions o;
    o.cwd = cwd;
    if (!threads.empty()) o.env = {{"VORN_THREADS", threads}};
    return run_program(program, args, o);
  }

  // Runs the same command with one thread and with several, in two folders
  // holding `input` as IN.TQT; compares everything a user sees.
  void same_with_threads(const std::string& input, const std::vector<std::string>& args, bool unvorn) {
    RunResult one, many[3];
    std::vector<std::string> left_one;
    TempDir base;
    write_file(base.file("IN.TQT"), input);
    one = unvorn ? run(unvorn_path(), with("-T1", args), "", base.path()) : run(type_path(), args, "1", base.path());
    left_one = list_dir(base.path());
    const std::string restored_one = file_exists(base.file("BIG.TXT")) ? read_file(base.file("BIG.TXT")) : "";
    for (int variant = 0; variant < 3; ++variant) {
      TempDir other;
      write_file(other.file("IN.TQT"), input);
      // The variable alone, -T over a smaller variable, -T with a bad variable.
      static const char* vars[] = {"7", "1", "lots"};
      RunResult& r = many[variant];
      if (unvorn) {
        std::vector<std::string> a = variant == 0 ? args : with(variant == 1 ? "-T5" : "--threads=3", args);
        r = run(unvorn_path(), a, vars[variant], other.path());
      } else {
        r = run(type_path(), args, variant == 1 ? "5" : vars[variant], other.path());
      }
      SCOPED_TRACE("variant " + std::to_string(variant));
      EXPECT_EQ(r.status, one.status);
      EXPECT_EQ(r.err, one.err);
      EXPECT_TRUE(r.out == one.out) << r.out.size() << " against " << one.out.size();
      EXPECT_EQ(list_dir(other.path()), left_one);
      if (file_exists(other.file("BIG.TXT"))) {
        EXPECT_TRUE(read_file(other.file("BIG.TXT")) == restored_one);
      }
    }
  }

  static std::vector<std::string> with(const std::string& option, std::vector<std::string> args) {
    args.insert(args.begin(), option);
    return args;
  }

  std::string big, squeezed_big;
};

TEST_F(Threads, SoundFileTypeAndEveryUnvornMode) {
  same_with_threads(squeezed_big, {"IN.TQT"}, false);
  for (const char* mode : {"-c", "-t", "-v", "-l"}) {
    SCOPED_TRACE(mode);
    same_with_threads(squeezed_big, {mode, "IN.TQT"}, true);
  }
  TempDir d;
  write_file(d.file("IN.TQT"), squeezed_big);
  RunResult r = run(unvorn_path(), {"-T", "4", "-c", "IN.TQT"}, "", d.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == big);
}

TEST_F(Threads, SeveralSqueezedFilesInOneInput) {
  const std::string input = squeezed_big + squeezed("S.TXT", "small\n") + squeezed_big;
  same_with_threads(input, {"IN.TQT"}, false);
  same_with_threads(input, {"-c", "IN.TQT"}, true);
  same_with_threads(input, {"-l", "IN.TQT"}, true);
}

TEST_F(Threads, DamagedFilesCutOrFlipped) {
  const std::size_t places[] = {squeezed_big.size() / 3, squeezed_big.size() / 2 + 131071, squeezed_big.size() - 9};
  for (std::size_t at : places) {
    SCOPED_TRACE("at " + std::to_string(at));
    std::string cut = squeezed_big.substr(0, at);
    std::string flipped = squeezed_big;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
    for (const std::string* damaged : {&cut, &flipped}) {
      same_with_threads(*damaged, {"IN.TQT"}, false);
      same_with_threads(*damaged, {"-c", "IN.TQT"}, true);
      same_with_threads(*damaged, {"IN.TQT"}, true);
    }
  }
}

// Where the host starts no thread (a process limit, which holds a user
// other than root), each program does all its work on its own thread:
// standard output, standard error and status are those of one thread.
TEST_F(Threads, NoThreadCanBeStartedAndTheRunIsThatOfOneThread) {
  write_file(dir.file("BIG.TXT"), big);
  set_mtime(dir.file("BIG.TXT"), unvorn_test::STAMP_1985);
  make("IN.TQT", squeezed_big);
  RunOptions limited;
  limited.cwd = dir.path();
  // A sanitizer build's leak check starts a thread at the end: not here.
  limited.env = {{"VORN_THREADS", "8"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  limited.process_limit = 0;
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    for (const char* name : {"BIG.TXT", "IN.TQT"}) ASSERT_EQ(chmod(dir.file(name).c_str(), 0644), 0);
    limited.uid = limited.gid = 65534;
  }
  struct Case {
    const char* program;
    std::vector<std::string> args;
  } cases[] = {
      {vorn_path(), {"-", "BIG.TXT"}},
      {type_path(), {"IN.TQT"}},
      {unvorn_path(), {"-c", "IN.TQT"}},
      {unvorn_path(), {"-t", "IN.TQT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args[0]);
    const RunResult one = run(c.program, c.args, "1", dir.path());
    const RunResult r = run_program(c.program, c.args, limited);
    EXPECT_EQ(r.status, one.status);
    EXPECT_EQ(r.err, one.err);
    EXPECT_TRUE(r.out == one.out) << r.out.size() << " against " << one.out.size();
  }
}

TEST_F(Threads, BadThreadCounts) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-T", "0", "IN.TQT"}, "unvorn: invalid number of threads: '0'\n"},
      {{"-Tx", "IN.TQT"}, "unvorn: invalid number of threads: 'x'\n"},
      {{"--threads=-2", "IN.TQT"}, "unvorn: invalid number of threads: '-2'\n"},
      {{"--thr", ""}, "unvorn: invalid number of threads: ''\n"},
      {{"-cT"}, "unvorn: option requires an argument -- 'T'\n"},
      {{"--threads"}, "unvorn: option '--threads' requires an argument\n"},
  };
  make("IN.TQT", squeezed_big);
  for (const Case& c : cases) {
    RunResult r = unvorn(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err + "Try 'unvorn --help' for more information.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"IN.TQT", "raw"}));
  }
}

}  // namespace
