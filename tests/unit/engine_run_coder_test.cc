#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "encoder/byte_scan.h"
#include "tests/unit/engine_support.h"

namespace {

std::string repeat(int count, char byte) { return std::string(static_cast<std::size_t>(count), byte); }

using RunCoderTest = EngineTest;

// A repeat is the byte, 0x90 and the whole run length, the byte already sent included. A length
// stops at 255, so 300 gives 255 and then a new run of 45, which is 0x2D. A 0x90 in the input is
// followed by 0x00, which no repeat has as its length.
TEST_F(RunCoderTest, PreCodedSequences) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<int> expected;
  } cases[] = {
      {"empty", "", {}},
      {"two different", unhex("41 42"), {0x41, 0x42}},
      {"a run of two stays two literals", unhex("41 41 42"), {0x41, 0x41, 0x42}},
      {"a run of three", unhex("41 41 41 42"), {0x41, 0x90, 0x03, 0x42}},
      {"a run at the end", unhex("41 41 41 41"), {0x41, 0x90, 0x04}},
      {"0x90 is escaped, never repeated", unhex("90 90 90"), {0x90, 0x00, 0x90, 0x00, 0x90, 0x00}},
      {"a run then 0x90", unhex("41 41 41 90"), {0x41, 0x90, 0x03, 0x90, 0x00}},
      {"0x90 then a run", unhex("90 41 41 41"), {0x90, 0x00, 0x41, 0x90, 0x03}},
      {"a run of 0x00", unhex("00 00 00"), {0x00, 0x90, 0x03}},
      {"255 fit one repeat", repeat(255, 0x41), {0x41, 0x90, 0xFF}},
      {"256 are cut after 255", repeat(256, 0x41), {0x41, 0x90, 0xFF, 0x41}},
      {"300", repeat(300, 0x41), {0x41, 0x90, 0xFF, 0x41, 0x90, 0x2D}},
      {"510 are two full repeats", repeat(510, 0x41), {0x41, 0x90, 0xFF, 0x41, 0x90, 0xFF}},
      {"a single 0xFF", unhex("FF"), {0xFF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pre_coded(dir_, c.input), c.expected) << c.what << ", reference model";
    // Blocks of 1 make every run cross block ends, so its count must survive in the held run. With
    // 17, the cut at 255 falls exactly on a block end, as 15 * 17 = 255. 65536 takes each case
    // whole.
    for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{17}, std::size_t{1} << 16})
      EXPECT_EQ(block_pre_coded(c.input, block), c.expected) << c.what << ", blocks of " << block;
  }
}

// Bytes that stand for themselves: no two neighbours equal, no 0x90.
std::string literals(std::size_t n) {
  std::string s;
  for (std::size_t k = 0; k < n; ++k) s += static_cast<char>('a' + k % 23);
  return s;
}

// The pre-coder finds runs and marks from a mask of 64 bytes at a time and
// the last bytes of a block one by one: a run or a row of marks at every
// place of a window and of a block's end, as long as a window or longer,
// must give the model's stream.
TEST_F(RunCoderTest, RunsAndMarksAtEveryPlaceOfAWindowAndABlock) {
  struct Run {
    char byte;
    int length;
  } runs[] = {
      {'A', 3},    {'A', 4},    {'A', 62},    {'A', 63},      {'A', 64},          {'A', 65},
      {'A', 66},   {'A', 67},   {'A', 130},   {'A', MAX_RUN}, {'A', MAX_RUN + 1}, {'\x90', 1},
      {'\x90', 2}, {'\x90', 3}, {'\x90', 63}, {'\x90', 64},   {'\x90', 66},
  };
  for (const Run& run : runs) {
    for (std::size_t at = 0; at < 140; ++at) {
      // The run, then a pair and another run right after it, so that the
      // end of one and the start of the next fall in the same window.
      const std::string input = literals(at) + repeat(run.length, run.byte) + "zz" + repeat(3, 'B') + literals(70);
      const std::vector<int> model = pre_coded(dir_, input);
      for (std::size_t block : {std::size_t{66}, std::size_t{67}, std::size_t{130}, std::size_t{1} << 16})
        ASSERT_EQ(block_pre_coded(input, block), model)
            << run.length << " of " << hex(std::string(1, run.byte)) << " after " << at << ", blocks of " << block;
    }
  }
}

// Dense runs, pairs and marks, as in a binary: every window holds many.
TEST_F(RunCoderTest, DenseRunsAndMarksGiveTheModelsStream) {
  const char bytes[] = {'\x90', '\0', 'A', 'B'};
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::string input;
    while (input.size() < 5000) {
      const char byte = bytes[random() % 4];
      input += repeat(static_cast<int>(random() % (round % 2 ? 6 : 300)) + 1, byte);
    }
    const std::vector<int> model = pre_coded(dir_, input);
    for (std::size_t block : {std::size_t{66}, std::size_t{100}, std::size_t{4096}, std::size_t{1} << 16})
      ASSERT_EQ(block_pre_coded(input, block), model) << "round " << round << ", blocks of " << block;
  }
}

// Every way of making a window's mask answers as the byte loop does.
TEST(ByteScan, HitMasksAreTheByteLoops) {
  auto by_bytes = [](const std::uint8_t* p) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k)
      if (p[k] == REPEAT_MARK || (p[k] == p[k + 1] && p[k] == p[k + 2])) mask |= std::uint64_t{1} << k;
    return mask;
  };
  std::mt19937 random(11);
  std::vector<std::uint8_t> data(4096);
  for (int round = 0; round < 8; ++round) {
    // Few byte values make many runs and marks; round 0 is one value only.
    const unsigned values = round == 0 ? 1 : 1u << round;
    for (auto& b : data) b = static_cast<std::uint8_t>(0x8E + random() % values);
    for (std::size_t at = 0; at + HIT_MASK_REACH <= data.size(); at += 7) {
      const std::uint64_t expected = by_bytes(&data[at]);
      ASSERT_EQ(hit_mask_64(&data[at]), expected) << "round " << round << " at " << at;
      ASSERT_EQ(word_hit_mask_64(&data[at]), expected) << "round " << round << " at " << at;
      if (HAVE_SCAN_16) {
        ASSERT_EQ(scan16_hit_mask_64(&data[at]), expected) << "round " << round << " at " << at;
      }
    }
  }
}

TEST_F(RunCoderTest, EndRepeatsAndEmptyInputKeepsChecksumZero) {
  input_checksum = 0;
  open_input(dir_, "");
  reset_run_coder();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(next_run_symbol(engine_input()), END_OF_INPUT);
  EXPECT_EQ(input_checksum, 0);

  open_input(dir_, unhex("41 41 41"));
  reset_run_coder();
  EXPECT_EQ(next_run_symbol(engine_input()), 0x41);
  EXPECT_EQ(next_run_symbol(engine_input()), 0x90);
  EXPECT_EQ(next_run_symbol(engine_input()), 0x03);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(next_run_symbol(engine_input()), END_OF_INPUT);
}

TEST_F(RunCoderTest, ChecksumSumsEveryRawByteOnce) {
  struct Case {
    std::string input;
    std::uint16_t sum;
  } cases[] = {
      {unhex("41 41 41 41"), 0x0104},
      {unhex("FF"), 0x00FF},  // bytes above 0x7F count unsigned
      {repeat(300, 0x41), 300 * 0x41},
      {repeat(255, 0x41), 255 * 0x41},
      {repeat(256, 0x41), 256 * 0x41},
      {unhex("90 90 90"), 3 * 0x90},
      {repeat(300, '\xFF'), static_cast<std::uint16_t>(300 * 0xFF)},  // wraps past 65535
  };
  for (const Case& c : cases) {
    input_checksum = 0;
    pre_coded(dir_, c.input);
    EXPECT_EQ(input_checksum, c.sum) << hex(c.input.substr(0, 8)) << ", reference model";
    // The sum from pre_coded still stands here, so first_sum can match only if the first pass
    // starts from zero.
    EngineRun r = run_engine(dir_, c.input);
    EXPECT_EQ(r.first_sum, c.sum) << hex(c.input.substr(0, 8));
    EXPECT_EQ(r.second_sum, c.sum) << hex(c.input.substr(0, 8));
  }
}

TEST_F(RunCoderTest, SecondPassRepeatsTheSequenceAndTheChecksumGoesOn) {
  std::string input = repeat(300, 0x41) + unhex("90 42 42 42 42 90 90") + repeat(2, 0x43);
  input_checksum = 0;
  std::vector<int> first = pre_coded(dir_, input);
  std::uint16_t first_sum = input_checksum;
  std::vector<int> second = pre_coded(dir_, input);
  EXPECT_EQ(first, second);
  EXPECT_EQ(input_checksum, static_cast<std::uint16_t>(2 * first_sum));
  // The sum is 20330 after one pass and 40660 after two. run_engine isolates its second pass by
  // the same subtraction, and the cast to 16 bits keeps the difference right even when the sum
  // wraps.
  EXPECT_EQ(static_cast<std::uint16_t>(input_checksum - first_sum), first_sum);
}

// A reset in the middle of a pass starts from RL_START at once: whatever was
// pending is dropped, as for a fresh pass over a re-opened input.
TEST_F(RunCoderTest, ResetStartsAfresh) {
  open_input(dir_, unhex("41 41 41 41 42"));
  reset_run_coder();
  EXPECT_EQ(next_run_symbol(engine_input()), 0x41);
  EXPECT_EQ(next_run_symbol(engine_input()), 0x90);  // the run is counted; 0x42 is held
  // The reset takes no stream and cannot rewind one, so the input is reopened as well.
  reopen_input(dir_);
  reset_run_coder();
  std::vector<int> got;
  for (int s; (s = next_run_symbol(engine_input())) != END_OF_INPUT;) got.push_back(s);
  EXPECT_EQ(got, (std::vector<int>{0x41, 0x90, 0x04, 0x42}));
}

TEST_F(RunCoderTest, BadStateEndsTheProgram) {
  open_input(dir_, unhex("41"));
  for (int state : {4, 0xFF}) {
    // The statement runs in a child process, so the bad state does not reach later tests.
    EXPECT_EXIT(
        {
          set_run_coder_state_for_test(static_cast<std::uint8_t>(state));
          next_run_symbol(engine_input());
        },
        ::testing::ExitedWithCode(1), "^vorn: Bug - bad state\r\n$");
  }
}

}  // namespace
