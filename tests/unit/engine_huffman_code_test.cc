#include <gtest/gtest.h>

#include <algorithm>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/unit/engine_support.h"

namespace {

const std::string ANALYZING = "analyzing, ";
const std::string RESCALING = "vorn: *** rescaling ***, ";

class AnalysisTest : public EngineTest {
 protected:
  // Runs the first pass over the bytes, as the driver does.
  void analyze(const std::string& bytes) {
    open_input(dir_, bytes);
    first_pass(engine_input());
    in_close(engine_input());
  }
};

struct Code {
  int length;
  unsigned bits;
  bool operator==(const Code& o) const { return length == o.length && bits == o.bits; }
};
std::ostream& operator<<(std::ostream& os, const Code& c) { return os << c.length << "/" << c.bits; }

Code code_of(int symbol) { return {code_length[symbol], code_bits[symbol]}; }

// Follows a symbol's code from the root and answers the leaf it reaches, or
// -1 when the walk leaves the tree.
int leaf_of_code(int symbol) {
  int x = tree_root;
  for (int i = 0; i < code_length[symbol]; ++i) {
    if (x < FIRST_INNER_NODE) return -1;
    x = (code_bits[symbol] >> i) & 1 ? right_child[x] : left_child[x];
  }
  return x < FIRST_INNER_NODE ? x : -1;
}

// Bytes that alternate between two values, so that no run forms.
std::string alternating(char a, char b, int pairs) {
  std::string s;
  for (int i = 0; i < pairs; ++i) {
    s += a;
    s += b;
  }
  return s;
}

// The given count of each byte, arranged so that no byte follows an equal one:
// each step takes the byte with the most left that differs from the last.
std::string without_neighbours(const std::vector<std::pair<int, int>>& counts) {
  std::priority_queue<std::pair<int, int>> most;  // (count left, byte)
  for (auto [byte, count] : counts)
    if (count > 0) most.push({count, byte});
  std::string s;
  int last = -1;
  while (!most.empty()) {
    auto top = most.top();
    most.pop();
    if (top.second == last) {
      if (most.empty()) break;  // only equal bytes are left
      auto next = most.top();
      most.pop();
      most.push(top);
      top = next;
    }
    last = top.second;
    s += static_cast<char>(last);
    if (--top.first > 0) most.push(top);
  }
  return s;
}

// Bytes 01 to 11 hex occurring 1, 2, 3, 5, 8, ... 2584 times.
std::string fibonacci_input() {
  std::vector<std::pair<int, int>> counts;
  int a = 1, b = 2;
  for (int byte = 0x01; byte <= 0x11; ++byte) {
    counts.push_back({byte, a});
    int c = a + b;
    a = b;
    b = c;
  }
  return without_neighbours(counts);
}

TEST_F(AnalysisTest, EmptyInputCodesOnlyTheEndWithNoBits) {
  analyze("");
  EXPECT_EQ(node_weight[EOF_SYMBOL], 1);
  EXPECT_EQ(tree_root, EOF_SYMBOL);
  EXPECT_EQ(code_length[EOF_SYMBOL], 0);
  for (int s = 0; s < 256; ++s) EXPECT_EQ(code_length[s], 0) << s;
  EXPECT_EQ(errors(), ANALYZING);
}

TEST_F(AnalysisTest, SingleByte) {
  analyze(unhex("41"));
  EXPECT_EQ(node_weight[0x41], 1);
  EXPECT_EQ(node_weight[EOF_SYMBOL], 1);
  EXPECT_EQ(tree_root, 257);
  EXPECT_EQ(left_child[257], 0x41);
  EXPECT_EQ(right_child[257], EOF_SYMBOL);
  EXPECT_EQ(code_of(0x41), (Code{1, 0}));
  EXPECT_EQ(code_of(EOF_SYMBOL), (Code{1, 1}));
}

TEST_F(AnalysisTest, FourEqualWeightsGiveTwoBitCodes) {
  analyze(unhex("41 41 41 41"));  // pre-coded 41 90 04
  EXPECT_EQ(tree_root, 259);
  EXPECT_EQ(left_child[257], 0x04);
  EXPECT_EQ(right_child[257], EOF_SYMBOL);
  EXPECT_EQ(left_child[258], 0x41);
  EXPECT_EQ(right_child[258], 0x90);
  EXPECT_EQ(left_child[259], 258);
  EXPECT_EQ(right_child[259], 257);
  EXPECT_EQ(code_of(0x41), (Code{2, 0}));
  EXPECT_EQ(code_of(0x90), (Code{2, 2}));
  EXPECT_EQ(code_of(0x04), (Code{2, 1}));
  EXPECT_EQ(code_of(EOF_SYMBOL), (Code{2, 3}));
}

// Counts over 16 bits: the first scaling divides, raising the weight of
// EOF_SYMBOL first so that it keeps a code.
TEST_F(AnalysisTest, LargeCountsAreScaledInTheFirstAttempt) {
  struct Case {
    int pairs;
    int weight_each;
  } cases[] = {{40000, 20000}, {70000, 21845}};
  for (const Case& c : cases) {
    out_attach(standard_error(), 2);
    analyze(alternating(0x41, 0x42, c.pairs));
    EXPECT_EQ(node_weight[0x41], c.weight_each) << c.pairs;
    EXPECT_EQ(node_weight[0x42], c.weight_each) << c.pairs;
    EXPECT_EQ(node_weight[EOF_SYMBOL], 1) << c.pairs;
    EXPECT_EQ(code_of(0x42), (Code{1, 0})) << c.pairs;
    EXPECT_EQ(code_of(EOF_SYMBOL), (Code{2, 1})) << c.pairs;
    EXPECT_EQ(code_of(0x41), (Code{2, 3})) << c.pairs;
    EXPECT_EQ(errors(), ANALYZING) << c.pairs;
  }
}

TEST_F(AnalysisTest, FibonacciCountsNeedFourRescalings) {
  std::string input = fibonacci_input();
  ASSERT_EQ(input.size(), 6763u);
  for (std::size_t i = 1; i < input.size(); ++i) ASSERT_NE(input[i], input[i - 1]) << i;
  analyze(input);
  EXPECT_EQ(errors(), ANALYZING + RESCALING + RESCALING + RESCALING + RESCALING);
  int longest = 0;
  for (int s = 0x01; s <= 0x11; ++s) longest = std::max<int>(longest, code_length[s]);
  EXPECT_EQ(longest, 14);
  // The fifth attempt divided by 2: 2584 became 1292, and the single 01 and
  // EOF_SYMBOL were raised to 2 first, so they stay at 1.
  EXPECT_EQ(node_weight[0x11], 1292);
  EXPECT_EQ(node_weight[0x01], 1);
  EXPECT_EQ(node_weight[EOF_SYMBOL], 1);
}

// Whatever the counts, every symbol that occurs keeps a code of 1 to 16 bits
// that leads from the root to its own leaf, and no other symbol has one.
TEST_F(AnalysisTest, EverySymbolThatOccursKeepsAValidCode) {
  std::mt19937 random(20240601);
  std::vector<std::pair<const char*, std::string>> inputs;
  inputs.push_back({"fibonacci", fibonacci_input()});
  {
    // 24 Fibonacci counts up to 46368: a total far over 16 bits and a deep tree.
    std::vector<std::pair<int, int>> counts;
    int a = 1, b = 1;
    for (int byte = 0x20; byte < 0x38; ++byte) {
      counts.push_back({byte, a});
      int c = a + b;
      a = b;
      b = c;
    }
    inputs.push_back({"deep fibonacci", without_neighbours(counts)});
  }
  {
    // Two bytes 150000 times each among every other byte once.
    std::string s;
    for (int byte = 2; byte < 256; ++byte) {
      s += '\x00';
      s += static_cast<char>(byte);
    }
    s += alternating(0x00, 0x01, 150000);
    inputs.push_back({"two common bytes", s});
  }
  {
    // Every byte value with a random skewed count.
    std::vector<std::pair<int, int>> counts;
    for (int byte = 0; byte < 256; ++byte)
      counts.push_back({byte, 1 + static_cast<int>(random() % 1024) * (byte % 7 == 0 ? 20 : 1)});
    inputs.push_back({"random skew", without_neighbours(counts)});
  }
  for (const auto& input : inputs) {
    out_attach(standard_error(), 2);
    std::vector<int> occurs(SYMBOL_COUNT, 0);
    for (int s : pre_coded(dir_, input.second)) occurs[static_cast<std::size_t>(s)] = 1;
    occurs[EOF_SYMBOL] = 1;
    analyze(input.second);
    // A complete prefix code: the code space is exactly filled.
    unsigned long long space = 0;
    for (int s = 0; s < SYMBOL_COUNT; ++s) {
      if (occurs[static_cast<std::size_t>(s)]) {
        EXPECT_GE(code_length[s], 1) << input.first << " " << s;
        EXPECT_LE(code_length[s], MAX_CODE_BITS) << input.first << " " << s;
        EXPECT_EQ(leaf_of_code(s), s) << input.first << " " << s;
        EXPECT_EQ(code_bits[s] >> code_length[s], 0) << input.first << " " << s;
        space += 1ull << (MAX_CODE_BITS - code_length[s]);
      } else {
        EXPECT_EQ(code_length[s], 0) << input.first << " " << s;
      }
    }
    EXPECT_EQ(space, 1ull << MAX_CODE_BITS) << input.first;
  }
}

TEST_F(AnalysisTest, ScalingFollowsTheWrappingTest) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::uint16_t>> weights;
    std::uint16_t ceiling;
    std::vector<std::pair<int, std::uint16_t>> expected;
  } cases[] = {
      {"total within the ceiling stays",
       {{1, 0x3000}, {2, 0x3000}, {256, 1}},
       0x7FFF,
       {{1, 0x3000}, {2, 0x3000}, {256, 1}}},
      {"total above a small ceiling halves",
       {{1, 0x3000}, {2, 0x3000}, {256, 2}},
       0x3FFF,
       {{1, 0x1800}, {2, 0x1800}, {256, 1}}},
      {"a weight below the divisor is raised first",
       {{1, 0x3000}, {2, 0x3000}, {256, 1}},
       0x3FFF,
       {{1, 0x1800}, {2, 0x1800}, {256, 1}}},
      {"a raised weight can wrap the sum once more",
       {{1, 0xFFFF}, {2, 0xFFFF}, {3, 0xFFFF}, {256, 1}},
       0xFFFF,
       {{1, 0x3FFF}, {2, 0x3FFF}, {3, 0x3FFF}, {256, 1}}},
      {"absent symbols stay absent", {{7, 0xFFFF}, {8, 0xFFFF}}, 0xFFFF, {{7, 0x7FFF}, {8, 0x7FFF}, {9, 0}}},
  };
  for (const Case& c : cases) {
    clear_tree();
    for (auto [s, w] : c.weights) node_weight[static_cast<std::size_t>(s)] = w;
    scale_weights(c.ceiling);
    for (auto [s, w] : c.expected) EXPECT_EQ(node_weight[static_cast<std::size_t>(s)], w) << c.what << " " << s;
  }
}

// Among equal weights the shallower node is the lighter; full ties are
// heavier neither way, so the heap keeps its left choice.
TEST_F(AnalysisTest, HeavierMeansMoreWeightThenDeeper) {
  clear_tree();
  node_weight[1] = 5;
  node_weight[2] = 4;
  node_weight[3] = 5;
  node_depth[3] = 1;
  node_weight[4] = 5;
  EXPECT_TRUE(is_heavier(1, 2));
  EXPECT_FALSE(is_heavier(2, 1));
  EXPECT_TRUE(is_heavier(3, 1));
  EXPECT_FALSE(is_heavier(1, 3));
  EXPECT_FALSE(is_heavier(1, 4));
  EXPECT_FALSE(is_heavier(4, 1));
  EXPECT_EQ(larger_of(-3, 2), 2);
  EXPECT_EQ(larger_of(7, 2), 7);
}

// A leaf of equal weight is taken before an inner node: with weights 1, 1, 2
// the two light leaves join first and the leaf of weight 2 stays shallow.
TEST_F(AnalysisTest, EqualWeightPrefersTheShallowerNode) {
  analyze(unhex("41 42 43 41 43"));  // 41:2, 42:1, 43:2, EOF:1
  EXPECT_EQ(left_child[257], 0x42);
  EXPECT_EQ(right_child[257], EOF_SYMBOL);
  EXPECT_EQ(left_child[258], 0x41);
  EXPECT_EQ(right_child[258], 0x43);
  EXPECT_EQ(left_child[259], 257);
  EXPECT_EQ(right_child[259], 258);
  EXPECT_EQ(tree_root, 259);
}

}  // namespace
