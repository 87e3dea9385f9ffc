// The squeezed-file reader: the byte-exact examples, malformed headers, the
// run-length layer and a truncation sweep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/squeezed_format.h"
#include "lister_capture.h"
#include "lister_squeezed_builder.h"

using namespace lister_test;

namespace {

std::string name_line(const std::string& path, const std::string& stored) {
  return crlf("\n" + path + " -> " + stored + "\n\n");
}

// A tree for the sample text: literal bytes, REPEAT_MARK, counts and EOF.
const ChainTree SAMPLE_TREE{{'a', REPEAT_MARK, '\n', 'b', 5, 0, EOF_SYMBOL}};
const std::vector<int> SAMPLE_SEQUENCE = {'a', 'b', '\n', 'a', REPEAT_MARK, 5, REPEAT_MARK, 0, 'b', '\n', EOF_SYMBOL};
const std::string SAMPLE_TEXT =
    "ab\naaaaa\x90"
    "b\n";

}  // namespace

TEST(SqueezedReader, ListsTheFormatExamplesBack) {
  struct Case {
    const char* name;  // of the stored example, and here
    const char* stored;
    std::string restored;
  };
  const Case cases[] = {
      {"E.TQT", "E.TXT", ""},
      {"A.TQT", "A.TXT", "A"},
      {"B.TQT", "B.TXT", "AAAA"},
      {"C.TQT", "C.TXT", "\x90"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    Listing r = list_bytes(dir, c.name, golden_file(std::string("examples/") + c.name));
    EXPECT_EQ(r.result, ListResult::LISTED) << c.name;
    EXPECT_EQ(r.err, name_line(dir.file(c.name), c.stored)) << c.name;
    EXPECT_EQ(hex(r.out), hex(c.restored)) << c.name;
  }
}

TEST(SqueezedReader, RunOf300IsCutAfter255) {
  ChainTree tree{{0x41, REPEAT_MARK, 0xFF, 0x2D, EOF_SYMBOL}};
  TempDir dir;
  Listing r = list_bytes(
      dir, "R.TQT", squeezed_chain_file("R.TXT", tree, {0x41, REPEAT_MARK, 0xFF, 0x41, REPEAT_MARK, 0x2D, EOF_SYMBOL}));
  EXPECT_EQ(r.result, ListResult::LISTED);
  EXPECT_EQ(r.out, std::string(300, 'A'));
}

TEST(SqueezedReader, DecodedLineFeedsGoOutAsCrLf) {
  TempDir dir;
  Listing r = list_bytes(dir, "S.TQT", squeezed_chain_file("S.TXT", SAMPLE_TREE, SAMPLE_SEQUENCE));
  EXPECT_EQ(r.result, ListResult::LISTED);
  EXPECT_EQ(r.err, name_line(dir.file("S.TQT"), "S.TXT"));
  EXPECT_EQ(hex(r.out), hex(crlf(SAMPLE_TEXT)));
}

// One malformed (or unusual) header per row, with the one outcome it must get.
TEST(SqueezedReader, MalformedHeaders) {
  enum class Outcome {
    Listed,    // name line, then `output`
    Plain,     // not squeezed: every byte of the file, no message
    TreeSize,  // "%s has invalid decode tree size\n", nothing listed
    BadTree,   // "%s has invalid decode tree\n", nothing listed
  };
  struct Case {
    const char* what;
    std::string bytes;
    Outcome outcome;
    std::string output;
  };
  auto header = [](int count) { return SqueezedBuilder().magic().checksum(0).name("X.TXT").node_count(count); };
  const ChainTree ab{{'a', 'b', EOF_SYMBOL}};

  // 256 nodes: node i has 'A' + i % 26 on its 0 branch, the next node on its 1 branch.
  SqueezedBuilder full = header(256);
  for (int i = 0; i < 255; ++i) full.node(leaf('A' + i % 26), i + 1);
  full.node(leaf('A' + 255 % 26), leaf(EOF_SYMBOL));
  full.bits("0").bits("1110").bits(std::string(255, '1') + "0").bits(std::string(256, '1'));

  SqueezedBuilder too_many = header(257);
  for (int i = 0; i < 257; ++i) too_many.node(leaf('a'), leaf(EOF_SYMBOL));

  const std::string long_name(127, 'N');
  const Case cases[] = {
      {"node count 0: EOF_SYMBOL at the root", header(0).trailer().bytes(), Outcome::Listed, ""},
      {"node count 0 takes one byte and ends",
       header(0)
           .raw("\xFF"
                "A")
           .bytes(),
       Outcome::Listed, ""},
      {"node count 256 is accepted", full.bytes(), Outcome::Listed, "ADV"},
      {"node count 257", too_many.bytes(), Outcome::TreeSize, ""},
      {"node count -1", header(-1).node(leaf('a'), leaf(EOF_SYMBOL)).bits("01").bytes(), Outcome::TreeSize, ""},
      {"node count -32768", header(-32768).bytes(), Outcome::TreeSize, ""},
      {"ends before the node count", SqueezedBuilder().magic().checksum(0).name("X.TXT").bytes(), Outcome::TreeSize,
       ""},
      {"ends inside the node count", SqueezedBuilder().magic().checksum(0).name("X.TXT").raw("\x01").bytes(),
       Outcome::TreeSize, ""},
      {"ends inside the decode tree: missing bytes read as FF", header(2).node(1, leaf('a')).bytes(), Outcome::Listed,
       ""},
      {"code stream ends before EOF_SYMBOL",
       header(2)
           .node(leaf('a'), 1)
           .node(leaf('b'), leaf(EOF_SYMBOL))
           .bits(ab.codes({'b', 'a', 'b', 'a', 'a', 'a'}))
           .bytes(),
       Outcome::Listed, "babaaa"},  // exactly one byte of codes
      {"bits after EOF_SYMBOL are left unread",
       header(2)
           .node(leaf('a'), 1)
           .node(leaf('b'), leaf(EOF_SYMBOL))
           .bits(ab.codes({'b', EOF_SYMBOL, 'a', 'a'}))
           .bytes(),
       Outcome::Listed, "b"},
      {"one byte 76", unhex("76"), Outcome::Plain, ""},
      {"ends inside the checksum", unhex("76 FF 00"), Outcome::Plain, ""},
      {"ends inside the stored name", unhex("76 FF 00 00 41 2E 54"), Outcome::Plain, ""},
      {"stored name without NUL in 128 bytes",
       SqueezedBuilder().magic().checksum(0).name(std::string(128, 'N')).node_count(0).bytes(), Outcome::Plain, ""},
      {"first bytes FF 76", unhex("FF 76 00 00 41 00 00 00"), Outcome::Plain, ""},
      {"empty file", "", Outcome::Plain, ""},
      {"reference at the node count", header(1).node(leaf('a'), 1).bits("0").bytes(), Outcome::BadTree, ""},
      {"reference beyond the loaded nodes", header(2).node(leaf('a'), 1).node(200, leaf(EOF_SYMBOL)).bytes(),
       Outcome::BadTree, ""},
      {"reference past the table", header(1).node(0x7FFF, leaf(EOF_SYMBOL)).bytes(), Outcome::BadTree, ""},
      {"leaf below EOF_SYMBOL", header(1).node(-258, leaf(EOF_SYMBOL)).bytes(), Outcome::BadTree, ""},
      {"EOF_SYMBOL on the 0 branch", header(1).node(leaf(EOF_SYMBOL), leaf('a')).bits("10").bytes(), Outcome::Listed,
       "a"},
      // References back to the root are no fault of memory: the walk takes
      // bits without ending a symbol until the data ends.
      {"reference back to the root",
       header(2).node(1, leaf('a')).node(0, 1).bits("001").raw(std::string(100, '\0')).bytes(), Outcome::Listed, "a"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.file("X.TQT");
    Listing r = list_bytes(dir, "X.TQT", c.bytes);
    switch (c.outcome) {
      case Outcome::Listed:
        EXPECT_EQ(r.result, ListResult::LISTED);
        EXPECT_EQ(r.err, name_line(path, "X.TXT"));
        EXPECT_EQ(hex(r.out), hex(c.output));
        break;
      case Outcome::Plain:
        EXPECT_EQ(r.result, ListResult::LIST_PLAIN);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(hex(r.out), hex(crlf(c.bytes)));
        break;
      case Outcome::TreeSize:
        EXPECT_EQ(r.result, ListResult::FAILED);
        EXPECT_EQ(r.err, crlf(path + " has invalid decode tree size\n"));
        EXPECT_EQ(r.out, "");
        break;
      case Outcome::BadTree:
        EXPECT_EQ(r.result, ListResult::FAILED);
        EXPECT_EQ(r.err, crlf(path + " has invalid decode tree\n"));
        EXPECT_EQ(r.out, "");
        break;
    }
  }
  // The longest stored name that fits: 127 bytes and the NUL.
  Listing r = list_bytes(dir, "L.TQT", squeezed_chain_file(long_name, ab, {'a', EOF_SYMBOL}));
  EXPECT_EQ(r.result, ListResult::LISTED);
  EXPECT_EQ(r.err, name_line(dir.file("L.TQT"), long_name));
  EXPECT_EQ(r.out, "a");
}

// Pre-coded sequences that written files never hold, expanded step by step.
TEST(SqueezedReader, RunLengthSequences) {
  const ChainTree tree{{'X', REPEAT_MARK, 'Y', 0, 1, 2, 3, 255, EOF_SYMBOL}};
  struct Case {
    const char* what;
    std::vector<int> sequence;
    std::string output;
  };
  const Case cases[] = {
      {"count 3", {'X', REPEAT_MARK, 3, EOF_SYMBOL}, "XXX"},
      {"count 255", {'X', REPEAT_MARK, 255, EOF_SYMBOL}, std::string(255, 'X')},
      {"mark then 0 is a literal 90", {REPEAT_MARK, 0, 'Y', EOF_SYMBOL}, "\x90Y"},
      {"count 2", {'X', REPEAT_MARK, 2, 'Y', EOF_SYMBOL}, "XXY"},
      {"count 1 also gives two", {'X', REPEAT_MARK, 1, 'Y', EOF_SYMBOL}, "XXY"},
      {"repeat after a literal 90 copies the byte before it",
       {'X', REPEAT_MARK, 0, REPEAT_MARK, 3, EOF_SYMBOL},
       "X\x90XX"},
      {"mark before EOF_SYMBOL gives the byte again and decodes on",
       {'X', REPEAT_MARK, EOF_SYMBOL, 'Y', EOF_SYMBOL},
       "XXY"},
      // Y Y mark fill exactly one byte, so the file ends right after the mark.
      {"mark as the last bits of the file", {'Y', 'Y', REPEAT_MARK}, "YYY"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Listing r = list_bytes(dir, "R.TQT", squeezed_chain_file("R", tree, c.sequence, false));
    EXPECT_EQ(r.result, ListResult::LISTED);
    EXPECT_EQ(hex(r.out), hex(c.output));
  }
}

TEST(SqueezedReader, TwoFilesDecodeIndependently) {
  // The first file ends mid-byte with a large tree; the second loads a small
  // one and must start from a fresh byte with no copies pending.
  TempDir dir;
  std::string first = squeezed_chain_file("ONE", SAMPLE_TREE, {'a', 'b', 'a', REPEAT_MARK, 5, EOF_SYMBOL});
  std::string second = golden_file("examples/A.TQT");
  for (int round = 0; round < 2; ++round) {
    Listing a = list_bytes(dir, "ONE.TQT", first);
    EXPECT_EQ(a.out, "abaaaaa");
    Listing b = list_bytes(dir, "A.TQT", second);
    EXPECT_EQ(b.out, "A");
  }
  // An empty tree decodes with EOF_SYMBOL at the root, not with the root of
  // the file before (whose 0 branch would give 'a').
  list_bytes(dir, "ONE.TQT", first);
  Listing empty = list_bytes(
      dir, "E.TQT", SqueezedBuilder().magic().checksum(0).name("E").node_count(0).raw(std::string(4, '\0')).bytes());
  EXPECT_EQ(empty.result, ListResult::LISTED);
  EXPECT_EQ(empty.out, "");
}

TEST(SqueezedReader, ListsACodeStreamLongerThanOneBuffer) {
  const ChainTree tree{{'a', 'b', '\n', EOF_SYMBOL}};
  std::vector<int> sequence;
  std::string expected;
  unsigned x = 12345;
  for (int i = 0; i < 300000; ++i) {
    x = x * 1103515245u + 12345u;
    int s = "ab\n"[(x >> 16) % 3];
    sequence.push_back(s);
    expected += static_cast<char>(s);
  }
  sequence.push_back(EOF_SYMBOL);
  TempDir dir;
  Listing r = list_bytes(dir, "BIG.TQT", squeezed_chain_file("BIG", tree, sequence));
  EXPECT_EQ(r.result, ListResult::LISTED);
  EXPECT_TRUE(r.out == crlf(expected)) << "restored bytes differ";
}

// Every prefix of a squeezed sample lists without fault, the same way each
// time, and what it lists is the start of what the whole file gives.
TEST(SqueezedReader, TruncationSweep) {
  const std::string whole = squeezed_chain_file("SAMPLE.TXT", SAMPLE_TREE, SAMPLE_SEQUENCE);
  const std::size_t name_end = 4 + std::string("SAMPLE.TXT").size() + 1;  // first byte after the NUL
  const std::size_t tree_end = name_end + 2 + 4 * SAMPLE_TREE.node_count();
  const std::string full_output = crlf(SAMPLE_TEXT);
  TempDir dir;
  const std::string path = dir.file("CUT.TQT");
  std::size_t last_length = 0;
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    std::string prefix = whole.substr(0, cut);
    Listing r = list_bytes(dir, "CUT.TQT", prefix);
    Listing again = list_bytes(dir, "CUT.TQT", prefix);
    EXPECT_EQ(r.result, again.result);
    EXPECT_EQ(r.out, again.out);
    EXPECT_EQ(r.err, again.err);
    if (cut < name_end) {
      EXPECT_EQ(r.result, ListResult::LIST_PLAIN);
      EXPECT_EQ(r.out, crlf(prefix));
      EXPECT_EQ(r.err, "");
    } else if (cut < name_end + 2) {
      EXPECT_EQ(r.result, ListResult::FAILED);
      EXPECT_EQ(r.err, crlf(path + " has invalid decode tree size\n"));
    } else {
      EXPECT_EQ(r.result, ListResult::LISTED);
      EXPECT_EQ(r.err, name_line(path, "SAMPLE.TXT"));
      // A cut right after a REPEAT_MARK gives the byte before it once more.
      std::size_t n = r.out.size();
      bool prefix = full_output.compare(0, n, r.out) == 0;
      bool prefix_and_repeat = n > 0 && r.out.back() == 'a' && full_output.compare(0, n - 1, r.out, 0, n - 1) == 0;
      EXPECT_TRUE(prefix || prefix_and_repeat) << hex(r.out);
      if (cut <= tree_end) {
        EXPECT_EQ(r.out, "");
      }
      EXPECT_GE(r.out.size(), last_length);
      last_length = r.out.size();
      if (cut >= whole.size() - 8) {
        EXPECT_EQ(r.out, full_output);
      }
    }
  }
}
