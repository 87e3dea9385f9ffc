// vorn on a large file with any number of threads: the squeezed file, the
// bytes sent to standard output and the progress line are those of one thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/generated_data.h"
#include "tests/support/test_support.h"

namespace {

constexpr std::size_t THRESHOLD = 4 << 20;

// Runs of random lengths (up to 600, exactly 144 often) of a few byte
// values, 0x90 among them, cut to `size` bytes.
std::string runs(std::uint32_t seed, std::size_t size) {
  std::mt19937 random(seed);
  const char values[] = {'a', 'b', '\x90', '\0', '\xff', '\n'};
  std::string s;
  s.reserve(size + 600);
  while (s.size() < size) {
    const char byte = values[random() % sizeof values];
    const std::size_t pick = random() % 8;
    const std::size_t length = pick == 0 ? 144 : pick == 1 ? 1 + random() % 600 : 1 + random() % 3;
    s.append(length, byte);
  }
  s.resize(size);
  return s;
}

struct Outcome {
  int status;
  std::string err, squeezed, streamed;
};

// `vorn X.DAT` and `vorn - X.DAT` with VORN_THREADS set to `threads` (unset when empty).
Outcome squeeze(const TempDir& dir, const std::string& threads) {
  RunOptions o;
  o.cwd = dir.path();
  if (!threads.empty()) o.env.push_back({"VORN_THREADS", threads});
  const RunResult to_file = run_program(vorn_path(), {"X.DAT"}, o);
  const RunResult to_stdout = run_program(vorn_path(), {"-", "X.DAT"}, o);
  EXPECT_EQ(to_stdout.err, to_file.err);
  EXPECT_EQ(to_stdout.status, to_file.status);
  return {to_file.status, to_file.err, read_file(dir.file("X.DQT")), to_stdout.out};
}

TEST(VornThreads, EveryThreadCountGivesTheBytesOfOne) {
  TempDir dir;
  struct Input {
    const char* what;
    std::string bytes;
  };
  std::string generated(9 << 20, '\0');
  GeneratedBytes(5).read(&generated[0], generated.size());
  const std::string stress = runs(11, THRESHOLD + 1);
  const Input inputs[] = {
      {"just below the threshold", stress.substr(0, THRESHOLD - 1)},
      {"at the threshold", stress.substr(0, THRESHOLD)},
      {"just above it", stress},
      {"text, runs and noise", generated},
  };
  for (const Input& input : inputs) {
    write_file(dir.file("X.DAT"), input.bytes);
    const Outcome one = squeeze(dir, "1");
    ASSERT_EQ(one.status, 0) << input.what;
    EXPECT_EQ(one.err.substr(one.err.size() - 16), "squeezing, done.");
    EXPECT_EQ(one.squeezed, one.streamed);
    // All CPUs, a few, more than there are, and settings that are ignored.
    for (const char* threads : {"", "3", "64", "0", "two"}) {
      const Outcome many = squeeze(dir, threads);
      EXPECT_EQ(many.status, 0);
      EXPECT_EQ(many.err, one.err) << input.what << ", VORN_THREADS=" << threads;
      EXPECT_TRUE(many.squeezed == one.squeezed) << input.what << ", VORN_THREADS=" << threads;
      EXPECT_TRUE(many.streamed == one.streamed) << input.what << ", VORN_THREADS=" << threads;
    }
    RunOptions o;
    o.cwd = dir.path();
    const RunResult back = run_program(unvorn_path(), {"-c", "X.DQT"}, o);
    EXPECT_EQ(back.status, 0);
    EXPECT_TRUE(back.out == input.bytes) << input.what;
  }
}

// The disk space a file holds past its size in whole blocks (and a few
// blocks of its own map): none, where the blocks reserved ahead of the
// writes in place were given back.
long long held_past_end(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return std::max(0LL, static_cast<long long>(st.st_blocks) * 512 - (st.st_size + 4095) / 4096 * 4096 - 65536);
}

// Where the output is a regular file the workers write the chunks at their
// places; a write that fails there shows as the buffered joining (standard
// output opened to append) shows it, whatever the offset: in the code
// stream, or in its last buffer, after "done.". Completed or not, the
// output holds no blocks past its end.
TEST(VornThreads, AFailedWriteInPlaceShowsAsInTheBufferedJoining) {
  TempDir dir, outputs;
  ASSERT_TRUE(write_generated_file(dir.file("X.DAT"), THRESHOLD + 300000, 11));
  RunOptions whole;
  whole.cwd = dir.path();
  whole.env.push_back({"VORN_THREADS", "4"});
  whole.stdout_path = outputs.file("OUT");
  ASSERT_EQ(run_program(vorn_path(), {"-", "X.DAT"}, whole).status, 0);
  const long long size = static_cast<long long>(read_file(whole.stdout_path).size());
  ASSERT_GT(size, 1 << 20);
  EXPECT_EQ(held_past_end(whole.stdout_path), 0);
  whole.stdout_path.clear();
  for (const long long limit : {100LL, 4096LL, 300000LL, size / 2, size - 300000, size - 200000, size - 5, size - 1}) {
    RunOptions o = whole;
    o.file_size_limit = limit;
    o.stdout_append = true;
    const RunResult buffered = run_program(vorn_path(), {"-", "X.DAT"}, o);
    o.stdout_append = false;
    o.stdout_path = outputs.file("OUT");
    const RunResult in_place = run_program(vorn_path(), {"-", "X.DAT"}, o);
    EXPECT_EQ(static_cast<long long>(read_file(o.stdout_path).size()), limit);
    EXPECT_EQ(held_past_end(o.stdout_path), 0) << limit;
    o.stdout_path.clear();
    write_file(dir.file("X.DQT"), "old");
    const RunResult to_file = run_program(vorn_path(), {"X.DAT"}, o);
    EXPECT_EQ(buffered.status, 1) << limit;
    EXPECT_EQ(in_place.status, 1) << limit;
    EXPECT_EQ(in_place.err, buffered.err) << limit;
    EXPECT_EQ(to_file.status, 1) << limit;
    EXPECT_EQ(to_file.err, buffered.err) << limit;
    EXPECT_EQ(read_file(dir.file("X.DQT")), "old") << limit;
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"X.DAT", "X.DQT"})) << limit;
  }
}

// Standard output and error on one file: the messages fall between the
// code stream's bytes where the buffered joining puts them.
TEST(VornThreads, StandardOutputAndErrorOnOneFileMixAsBuffered) {
  TempDir dir;
  ASSERT_TRUE(write_generated_file(dir.file("X.DAT"), THRESHOLD + 300000, 12));
  RunOptions o;
  o.cwd = dir.path();
  o.env.push_back({"VORN_THREADS", "4"});
  o.stderr_to_stdout = true;
  o.stdout_append = true;
  const RunResult buffered = run_program(vorn_path(), {"-", "X.DAT"}, o);
  o.stdout_append = false;
  const RunResult shared = run_program(vorn_path(), {"-", "X.DAT"}, o);
  EXPECT_EQ(buffered.status, 0);
  EXPECT_EQ(shared.status, 0);
  EXPECT_GT(buffered.out.size(), 1u << 20);
  EXPECT_TRUE(shared.out == buffered.out);
}

}  // namespace
