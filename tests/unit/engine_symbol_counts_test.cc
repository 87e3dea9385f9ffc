// The first pass counts the pre-coded stream a block at a time, with runs held
// across block ends and every count merged after each block; its counts must
// be those of the reference model's stream, counted one symbol at a time and
// stopped at 65535, wherever the input's block ends fall.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "tests/support/shared_squeeze.h"
#include "tests/unit/engine_support.h"

namespace {

using SymbolCountsTest = EngineTest;

std::array<std::uint16_t, SYMBOL_COUNT> model_counts(const TempDir& dir, const std::string& input) {
  std::array<std::uint16_t, SYMBOL_COUNT> counts{};
  for (int s : pre_coded(dir, input)) {
    auto& n = counts[static_cast<std::size_t>(s)];
    if (n < 0xFFFF) ++n;
  }
  counts[EOF_SYMBOL] = 1;
  return counts;
}

// `piece` placed so that a block end falls `before_end` bytes before its end,
// after filler text, for each of the next few block ends.
std::string straddling(const std::string& piece, std::size_t before_end, int blocks) {
  std::string input;
  for (int block = 1; block <= blocks; ++block) {
    const std::size_t start = block * IN_BUFFER_SIZE + before_end - piece.size();
    while (input.size() < start) input += "words, and a pair: ee\n";
    input.resize(start);
    input += piece;
  }
  return input + "end";
}

// Runs of any byte and length from 1 to 600, 0x90 and 0x00 among them.
std::string random_runs(std::size_t size) {
  std::string input;
  std::uint32_t x = 12345;
  auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 8; };
  while (input.size() < size) {
    const std::uint32_t r = next();
    const char byte = static_cast<char>(r % 7 == 0 ? 0x90 : r % 7 == 1 ? 0x00 : (r >> 3) & 0xFF);
    const std::uint32_t kind = next() % 8;
    const std::size_t length = kind < 4 ? 1 + kind : kind < 6 ? 1 + next() % 20 : 1 + next() % 600;
    input.append(length, byte);
  }
  return input;
}

TEST_F(SymbolCountsTest, CountsAreThoseOfTheModelsStream) {
  struct Case {
    std::string what;
    std::string input;
  };
  std::vector<Case> cases = {
      {"empty", ""},
      {"one byte", "x"},
      {"a pair and a run of three", "aabbbc"},
      {"a row of 0x90 and a run of 0x00", std::string(5, '\x90') + std::string(4, '\0')},
      {"a run at the end", "xyzzzz"},
      {"510 equal bytes", std::string(510, 'q')},
      {"a run through three whole blocks", std::string(3 * IN_BUFFER_SIZE + 7, 'a')},
      {"a run cut at 255 many times up to near a block end, the next run across it",
       std::string(IN_BUFFER_SIZE - 255, 'w') + std::string(300, 'v')},
      {"counts past 65535, 0x90 and 0x00 among them", random_runs(900000)},
  };
  const std::pair<std::string, std::size_t> pieces[] = {
      {"r", 1},
      {"rr", 1},
      {"rr", 2},
      {"rrr", 1},
      {"rrr", 2},
      {"rrr", 3},
      {"rrrr", 2},
      {"\x90", 1},
      {"\x90\x90\x90", 2},
      {std::string(254, 'r'), 100},
      {std::string(255, 'r'), 255},
      {std::string(256, 'r'), 1},
      {std::string(256, 'r'), 255},
      {std::string(600, 'r'), 300},
      {std::string(600, '\x90'), 300},
  };
  for (const auto& [piece, before_end] : pieces) {
    cases.push_back({std::to_string(piece.size()) + " of " + std::to_string(static_cast<unsigned char>(piece[0])) +
                         " ending " + std::to_string(before_end) + " bytes after a block end",
                     straddling(piece, before_end, 3)});
  }
  for (const Case& c : cases) {
    const auto expected = model_counts(dir_, c.input);
    // One symbol at a time, and two at a time in the table of pairs.
    for (const long long pairs_from : {1LL << 62, 0LL}) {
      pack_pairs_from(pairs_from);
      open_input(dir_, c.input);
      input_checksum = 0;
      std::array<std::uint16_t, SYMBOL_COUNT> counts;
      count_symbols(engine_input(), counts);
      std::uint16_t sum = 0;
      for (unsigned char b : c.input) sum = static_cast<std::uint16_t>(sum + b);
      EXPECT_EQ(input_checksum, sum) << c.what;
      for (std::size_t s = 0; s < SYMBOL_COUNT; ++s)
        EXPECT_EQ(counts[s], expected[s]) << c.what << ", symbol " << s << ", pairs from " << pairs_from;
      in_close(engine_input());
    }
  }
  pack_pairs_from(PAIR_INPUT_SIZE);
}

// The pair counts left by one file's first pass, or any left in the table by
// a second pass's joined codes, never reach the next file's counts.
TEST_F(SymbolCountsTest, PairCountsStartAfreshForEveryFile) {
  pack_pairs_from(0);
  const std::string first = random_runs(300000), second = "abcabd";
  std::array<std::uint16_t, SYMBOL_COUNT> counts;
  open_input(dir_, first);
  count_symbols(engine_input(), counts);
  in_close(engine_input());
  shared_squeeze().packer.tables.pair_bits.fill(0xFFFFFFFF);
  open_input(dir_, second);
  count_symbols(engine_input(), counts);
  in_close(engine_input());
  EXPECT_EQ(counts, model_counts(dir_, second));
  pack_pairs_from(PAIR_INPUT_SIZE);
}

}  // namespace
