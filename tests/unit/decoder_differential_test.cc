// The table-driven decoder against the bit-by-bit walk, on trees that
// written files never hold (references back to earlier nodes and to the
// root, leaves of every kind, codes far longer than the table) and on code
// streams of random bits, read from files and from a pipe.
#include "tests/support/decoder_differential.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decoder/code_stream.h"
#include "decoder/table_loop.h"
#include "platform/dos/dos_open.h"
#include "tests/support/test_support.h"

using walk_reference::DifferentialCase;

namespace {

// Leaves drawn mostly from a few symbols, so repeat marks, small counts and
// the end symbol all turn up often.
int random_leaf(std::mt19937& rng, bool allow_end) {
  static const int common[] = {'a', 'b', '\n', REPEAT_MARK, REPEAT_MARK, 0, 1, 2, 3, 255, EOF_SYMBOL};
  int symbol = (rng() % 3 == 0) ? static_cast<int>(rng() % 257) : common[rng() % (sizeof common / sizeof common[0])];
  if (!allow_end && symbol == EOF_SYMBOL) symbol = 'e';
  return leaf_reference(symbol);
}

// A tree of `nodes` nodes. Lenient trees may refer to any node, the root and
// the node itself included; strict ones refer only forward.
DecodeTree random_tree(std::mt19937& rng, int nodes, ReadMode mode, bool allow_end) {
  DecodeTree tree{};
  for (int i = 0; i < nodes; ++i) {
    for (int side = 0; side < 2; ++side) {
      bool leaf = rng() % 100 < 45;
      std::int16_t ref;
      if (mode == ReadMode::Strict) {
        ref = (leaf || i + 1 >= nodes) ? static_cast<std::int16_t>(random_leaf(rng, allow_end))
                                       : static_cast<std::int16_t>(i + 1 + static_cast<int>(rng() % (nodes - i - 1)));
      } else {
        ref = leaf ? static_cast<std::int16_t>(random_leaf(rng, allow_end)) : static_cast<std::int16_t>(rng() % nodes);
      }
      tree[static_cast<std::size_t>(i)][side] = ref;
    }
  }
  return tree;
}

std::string random_bytes(std::mt19937& rng, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

// A case over a random tree of `nodes` nodes and `stream_size` random bytes;
// the round chooses the mode and the form, so each run covers all four.
DifferentialCase random_case(std::mt19937& rng, int round, int nodes, std::size_t stream_size, bool allow_end) {
  DifferentialCase c;
  c.mode = round % 3 == 0 ? ReadMode::Strict : ReadMode::Lenient;
  c.form = round % 4 >= 2 ? RestoredForm::Text : RestoredForm::Raw;
  c.node_count = nodes;
  c.tree = random_tree(rng, nodes, c.mode, allow_end);
  c.stream = random_bytes(rng, stream_size);
  c.block_seed = static_cast<std::uint32_t>(rng());
  return c;
}

// Writes the case's file and compares; "" when decoder and walk agree.
std::string compare_through_file(const TempDir& dir, const DifferentialCase& c) {
  const std::string path = dir.file("case.tqt");
  write_file(path, walk_reference::squeezed_bytes(c));
  static InFile in;
  if (!in_open(in, path.c_str(), NameRules::Lister)) return "cannot open the case";
  std::string verdict = walk_reference::compare_with_walk(c, in);
  in_close(in);
  return verdict;
}

// A chain of 256 nodes whose codes run up to 256 bits: every code beyond the
// table's k goes on by the walk from the table's node.
DecodeTree chain_tree() {
  DecodeTree tree{};
  for (int i = 0; i < MAX_TREE_NODES - 1; ++i) {
    tree[static_cast<std::size_t>(i)] = {leaf_reference("xyz\n"[i % 4]), static_cast<std::int16_t>(i + 1)};
  }
  tree[MAX_TREE_NODES - 1] = {leaf_reference(REPEAT_MARK), leaf_reference(EOF_SYMBOL)};
  return tree;
}

// The symbols of leaves lo to hi - 1 under a subtree split near the middle,
// nodes numbered in order of creation (so references go forward): the shape
// of a written tree, with codes of similar lengths.
std::int16_t split_tree(std::mt19937& rng, DecodeTree& tree, int& next_node, const std::vector<int>& leaves, int lo,
                        int hi) {
  if (hi - lo == 1) return leaf_reference(leaves[static_cast<std::size_t>(lo)]);
  int node = next_node++;
  int half = (hi - lo) / 2;
  int mid = lo + std::max(1, std::min(hi - lo - 1, half + static_cast<int>(rng() % 3) - 1));
  std::int16_t left = split_tree(rng, tree, next_node, leaves, lo, mid);
  tree[static_cast<std::size_t>(node)] = {left, split_tree(rng, tree, next_node, leaves, mid, hi)};
  return static_cast<std::int16_t>(node);
}

}  // namespace

TEST(DecoderDifferential, TreesShapedAsWrittenOnes) {
  // Codes of 5 to 9 bits: table entries that pair two literals use nearly
  // all k bits, so every lookup between two top-ups of the bit word is long.
  TempDir dir;
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    std::vector<int> leaves;
    int count = 30 + static_cast<int>(rng() % 228);
    // Repeat marks among the leaves, often in some rounds: after each repeat
    // the table loop starts afresh, from any bit of a byte.
    int mark_every = round % 3 == 0 ? 4 : 17;
    for (int i = 0; i < count - 1; ++i) {
      leaves.push_back(i % mark_every == 1 ? REPEAT_MARK : i == 3 ? '\n' : static_cast<int>(rng() % 256));
    }
    // Mostly without an end symbol, so random bits decode to the end of the data.
    leaves.push_back(round % 4 == 0 ? EOF_SYMBOL : 'e');
    std::swap(leaves.back(), leaves[rng() % leaves.size()]);
    DifferentialCase c;
    c.mode = round % 2 ? ReadMode::Strict : ReadMode::Lenient;
    c.form = round % 4 >= 2 ? RestoredForm::Text : RestoredForm::Raw;
    int next_node = 0;
    split_tree(rng, c.tree, next_node, leaves, 0, count);
    c.node_count = next_node;
    // Mostly over one input buffer, for the largest table.
    c.stream = random_bytes(rng, round % 4 == 1 ? 3000 : IN_BUFFER_SIZE + rng() % 50000);
    c.block_seed = static_cast<std::uint32_t>(rng());
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(compare_through_file(dir, c), "");
  }
}

TEST(DecoderDifferential, StreamsOfEveryTableSize) {
  // The table is sized by the stream buffered past the header and grows
  // past it: lengths on both sides of each size's threshold, up to a stream
  // longer than the buffer, which starts below the largest table and grows
  // into it. Written-shaped trees (codes of about 8 bits, so entries fill the
  // table's k) and random ones, in both modes and forms.
  std::vector<std::size_t> lengths = {0, 1, 2, 7, 8, 9, 63, 64, 65};
  for (int bits = 4; bits <= MAX_TABLE_BITS + 2; ++bits) {
    const std::size_t at = static_cast<std::size_t>(table_stream_bytes(bits));
    for (std::size_t length : {at - 1, at, at + 1}) lengths.push_back(length);
  }
  lengths.push_back(IN_BUFFER_SIZE * 3 + 5);
  TempDir dir;
  std::mt19937 rng(31);
  int round = 0;
  for (std::size_t length : lengths) {
    for (int shape = 0; shape < 4; ++shape, ++round) {
      DifferentialCase c;
      if (shape < 2) {
        std::vector<int> leaves;
        for (int i = 0; i < 200; ++i) leaves.push_back(i % 9 == 1 ? REPEAT_MARK : i % 7 == 3 ? '\n' : i);
        leaves.push_back(shape == 0 ? EOF_SYMBOL : 'e');
        std::swap(leaves.back(), leaves[rng() % leaves.size()]);
        int next_node = 0;
        split_tree(rng, c.tree, next_node, leaves, 0, static_cast<int>(leaves.size()));
        c.node_count = next_node;
        c.mode = shape == 0 ? ReadMode::Strict : ReadMode::Lenient;
        c.form = round % 3 == 0 ? RestoredForm::Text : RestoredForm::Raw;
        c.stream = random_bytes(rng, length);
        c.block_seed = static_cast<std::uint32_t>(rng());
      } else {
        c = random_case(rng, round, 1 + static_cast<int>(rng() % MAX_TREE_NODES), length, shape == 2);
      }
      SCOPED_TRACE("stream of " + std::to_string(length) + " bytes, shape " + std::to_string(shape));
      ASSERT_EQ(compare_through_file(dir, c), "");
    }
  }
}

TEST(DecoderDifferential, TableSizeRuleAndItsGrowthPointsAgree) {
  // A table grows where the stream read reaches table_stream_bytes: were
  // that short of what table_bits_for asks, a stream whose length is known
  // would rebuild its table part-way, costing a second build for nothing.
  for (int bits = 4; bits <= MAX_TABLE_BITS; ++bits) {
    const std::size_t at = static_cast<std::size_t>(table_stream_bytes(bits));
    EXPECT_EQ(table_bits_for(at), bits) << bits;
    EXPECT_EQ(table_bits_for(at - 1), bits - 1) << bits;
  }
  // Under 64 bytes a stream is walked.
  EXPECT_EQ(table_bits_for(63), 0);
  EXPECT_EQ(table_bits_for(64), 3);
  EXPECT_EQ(table_bits_for(std::size_t{1} << 40), MAX_TABLE_BITS);
}

TEST(DecoderDifferential, RandomTreesAndStreams) {
  struct Batch {
    const char* what;
    int rounds;
    std::size_t min_size, size_spread;
    bool allow_end;
    int last_byte;  // carried over from an earlier file (lenient)
  };
  const Batch batches[] = {
      {"small streams, the end symbol anywhere", 500, 0, 2000, true, 0},
      {"small streams, nothing carried over", 500, 0, 2000, true, END_OF_INPUT},
      {"small streams, a byte carried over", 500, 0, 2000, true, 'q'},
      // No end symbol: decoding runs through every buffer refill to the end.
      {"streams longer than the input buffer", 12, IN_BUFFER_SIZE * 2, 5000, false, 0},
  };
  TempDir dir;
  std::mt19937 rng(20261222);
  for (const Batch& b : batches) {
    for (int round = 0; round < b.rounds; ++round) {
      int nodes = round % 5 == 0 ? static_cast<int>(rng() % 4) : 1 + static_cast<int>(rng() % MAX_TREE_NODES);
      DifferentialCase c = random_case(rng, round, nodes, b.min_size + rng() % b.size_spread, b.allow_end);
      c.last_byte = b.last_byte;
      SCOPED_TRACE(std::string(b.what) + ", round " + std::to_string(round));
      ASSERT_EQ(compare_through_file(dir, c), "");
    }
  }
}

TEST(DecoderDifferential, LoopBuiltForAnyProcessorAgrees) {
  // The same table loop compiled without the processor's extra
  // instructions, on written-shaped trees with repeats and on random ones.
  use_plain_table_loop(true);
  TempDir dir;
  std::mt19937 rng(11);
  for (int round = 0; round < 8; ++round) {
    int nodes = round % 2 ? 200 : 1 + static_cast<int>(rng() % 40);
    DifferentialCase c = random_case(rng, round, nodes, IN_BUFFER_SIZE + rng() % 30000, round % 4 == 0);
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(compare_through_file(dir, c), "");
  }
  use_plain_table_loop(false);
}

TEST(DecoderDifferential, CodesFarLongerThanTheTable) {
  TempDir dir;
  std::mt19937 rng(7);
  DifferentialCase chain;
  chain.node_count = MAX_TREE_NODES;
  chain.tree = chain_tree();
  chain.stream = random_bytes(rng, IN_BUFFER_SIZE + 999);
  // Mostly ones: long codes, and codes that cross the buffer's end.
  for (char& c : chain.stream) c = static_cast<char>(c | 0x7F);
  EXPECT_EQ(compare_through_file(dir, chain), "");
}

TEST(DecoderDifferential, RepeatsWhoseCountEndsPastTheTable) {
  // a = 0, mark = 10, LF = 110, b = 1110, then a chain whose leaves hold
  // the counts 3, 0 and 200 at 11 to 13 bits and 1 at 14: with the mark,
  // each count ends past the table's 13 bits, so the table loop reads it
  // from the step after the mark, or (at 14 bits) leaves it to the walk.
  DifferentialCase c;
  const int chain_leaves[] = {'\n', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 3, 0, 200, 1};
  c.tree[0] = {leaf_reference('a'), 1};
  c.tree[1] = {leaf_reference(REPEAT_MARK), 2};
  int node = 2;
  for (int leaf : chain_leaves) {
    c.tree[static_cast<std::size_t>(node)] = {leaf_reference(leaf), static_cast<std::int16_t>(node + 1)};
    ++node;
  }
  c.tree[static_cast<std::size_t>(node)] = {leaf_reference('z'), leaf_reference(EOF_SYMBOL)};
  c.node_count = node + 1;
  auto code = [](int depth_of_chain_leaf) {
    return "11" + std::string(static_cast<std::size_t>(depth_of_chain_leaf), '1') + "0";
  };
  // The codes of what the stream says, mostly short literals between repeats.
  const std::string pieces[] = {
      "0", "0", "0", code(0), code(1), "10" + code(8), "10" + code(9), "10" + code(10), "10" + code(11)};
  std::mt19937 rng(31);
  std::string bits;
  while (bits.size() < 8 * (IN_BUFFER_SIZE + 3000)) bits += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
  c.stream.assign((bits.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '1') c.stream[i / 8] = static_cast<char>(c.stream[i / 8] | (1 << (i % 8)));
  }
  TempDir dir;
  for (int round = 0; round < 4; ++round) {
    c.mode = round % 2 ? ReadMode::Strict : ReadMode::Lenient;
    c.form = round >= 2 ? RestoredForm::Text : RestoredForm::Raw;
    c.block_seed = static_cast<std::uint32_t>(rng());
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(compare_through_file(dir, c), "");
  }
}

TEST(DecoderDifferential, EndSymbolLeavesTheInputAtTheNextByte) {
  // a = 0, EOF = 10, mark = 11, counts and more literals behind the mark.
  DifferentialCase c;
  c.node_count = 2;
  c.tree[0] = {leaf_reference('a'), 1};
  c.tree[1] = {leaf_reference(EOF_SYMBOL), leaf_reference(REPEAT_MARK)};
  TempDir dir;
  // Ends exactly on a byte boundary and inside a byte, then the trailer and
  // another file's first bytes: nothing after the end symbol's byte is read.
  for (const std::string& stream :
       {std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40", 18) +
            "\x77\xFF\x21\x0A\x00\x60\x98\x69\x76\xFF",
        std::string(40, '\0') + "\x01" + std::string(30, '\xAA')}) {
    c.stream = stream;
    EXPECT_EQ(compare_through_file(dir, c), "");
  }
}

TEST(DecoderDifferential, PipeHandsOverBytesInSmallPieces) {
  std::mt19937 rng(99);
  for (int round = 0; round < 6; ++round) {
    DifferentialCase c;
    c.node_count = 1 + static_cast<int>(rng() % 40);
    c.tree = random_tree(rng, c.node_count, ReadMode::Lenient, round % 2 == 0);
    c.form = round % 3 == 0 ? RestoredForm::Text : RestoredForm::Raw;
    c.stream = random_bytes(rng, 150000);
    c.block_seed = static_cast<std::uint32_t>(rng());
    const std::string bytes = walk_reference::squeezed_bytes(c);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&bytes, fd = fds[1], seed = rng()] {
      std::mt19937 pieces(seed);
      for (std::size_t at = 0; at < bytes.size();) {
        std::size_t n = std::min<std::size_t>(bytes.size() - at, 1 + pieces() % 700);
        ssize_t written = write(fd, bytes.data() + at, n);
        if (written <= 0) break;
        at += static_cast<std::size_t>(written);
      }
      close(fd);
    });
    static InFile in;
    in_open_descriptor(in, fds[0]);
    std::string verdict = walk_reference::compare_with_walk(c, in);
    // The writer may still have bytes past the end symbol to hand over.
    char rest[4096];
    while (read(fds[0], rest, sizeof rest) > 0) {
    }
    in_close(in);
    writer.join();
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(verdict, "");
  }
}

TEST(DecoderDifferential, AWalkRoundACyclePastSeveralGrowthPoints) {
  // Node 0 on bit 0 to node 1, node 1 on bit 0 back to node 0: 64 KiB and
  // more of zero bits are one walk, which leaves the table's growth points
  // far behind before the table is used again.
  TempDir dir;
  DifferentialCase c;
  c.node_count = 2;
  c.tree[0] = {1, leaf_reference('a')};
  c.tree[1] = {0, leaf_reference(EOF_SYMBOL)};
  c.stream = std::string(16, '\xFF') + std::string(IN_BUFFER_SIZE + 70000, '\0') + std::string(3000, '\xFF') + "\x02";
  for (std::uint32_t seed : {1u, 7u, 12345u}) {
    c.block_seed = seed;
    EXPECT_EQ(compare_through_file(dir, c), "") << seed;
  }
}
