// The header reader in both modes, and the strict decoder's refusals, on
// small files built field by field.
#include <gtest/gtest.h>

#include <string>

#include "decoder/code_stream.h"
#include "decoder/squeezed_header.h"
#include "lister_squeezed_builder.h"
#include "platform/dos/dos_open.h"
#include "tests/support/test_support.h"

using lister_test::leaf;
using lister_test::SqueezedBuilder;

namespace {

// Pairs the open input with the header read from it. Both are kept because the code stream follows
// the header in the same input, so a test goes on reading from `in` where the header reader
// stopped.
struct Opened {
  InFile in;
  SqueezedHeader header;
};

// Writes `bytes` to a file and reads its header; the input stays open.
HeaderStatus read_header(const TempDir& dir, const std::string& bytes, ReadMode mode, Opened& o) {
  write_file(dir.file("h.tqt"), bytes);
  // EXPECT rather than ASSERT, since an ASSERT macro can only be used in a function that returns
  // void.
  EXPECT_TRUE(in_open(o.in, dir.file("h.tqt").c_str(), NameRules::Lister));
  return read_squeezed_header(o.in, mode, o.header);
}

// A header that is well formed up to the node count. The nodes are appended by the caller and need
// not agree with `nodes`, which lets a case claim 257 nodes or leave some out.
SqueezedBuilder header(int nodes) { return SqueezedBuilder().magic().checksum(0x1234).name("N.TXT").node_count(nodes); }

}  // namespace

TEST(SqueezedHeader, OutcomesInBothModes) {
  const std::string name_only = SqueezedBuilder().magic().checksum(0).name("N.TXT").bytes();
  struct Case {
    const char* what;
    std::string bytes;
    HeaderStatus lenient;
    HeaderStatus strict;
  };
  // Lenient reading lets some damage through where strict reading names the exact failure. With
  // one of two nodes missing, the absent children read as FFFF, which is -1 and so a leaf, and
  // only strict mode reports Truncated. Child indexes must lie below the node count, so with one
  // node a reference to 1 fails in both modes. Cycles are refused in strict mode only: nodes 1 and
  // 2 pointing at each other never lead back to the root, so looking for references to 0 would not
  // be enough. A node reached from two parents must still pass, so having been visited before is
  // no proof of a cycle.
  const Case cases[] = {
      {"nothing at all", "", HeaderStatus::NoInput, HeaderStatus::NoInput},
      {"one byte 76", unhex("76"), HeaderStatus::NotSqueezed, HeaderStatus::NotSqueezed},
      {"magic swapped", unhex("FF 76 00 00"), HeaderStatus::NotSqueezed, HeaderStatus::NotSqueezed},
      {"ends inside the checksum", unhex("76 FF 00"), HeaderStatus::NotSqueezed, HeaderStatus::Truncated},
      {"ends inside the name", unhex("76 FF 00 00 41 42"), HeaderStatus::NotSqueezed, HeaderStatus::Truncated},
      {"no NUL within 128 bytes",
       SqueezedBuilder().magic().checksum(0).name(std::string(128, 'N')).node_count(0).bytes(),
       HeaderStatus::NotSqueezed, HeaderStatus::NameTooLong},
      {"ends before the node count", name_only, HeaderStatus::BadTreeSize, HeaderStatus::Truncated},
      {"ends inside the node count", name_only + "\x01", HeaderStatus::BadTreeSize, HeaderStatus::Truncated},
      {"node count 257", header(257).bytes(), HeaderStatus::BadTreeSize, HeaderStatus::BadTreeSize},
      {"node count -1", header(-1).bytes(), HeaderStatus::BadTreeSize, HeaderStatus::BadTreeSize},
      {"ends inside the tree: FF00 and FFFF are leaves", header(2).node(1, leaf('a')).raw("\x00").bytes(),
       HeaderStatus::Squeezed, HeaderStatus::Truncated},
      {"missing tree bytes read as FF", header(2).node(1, leaf('a')).bytes(), HeaderStatus::Squeezed,
       HeaderStatus::Truncated},
      {"reference at the node count", header(1).node(leaf('a'), 1).bytes(), HeaderStatus::BadTree,
       HeaderStatus::BadTree},
      {"leaf below EOF_SYMBOL", header(1).node(-258, leaf('a')).bytes(), HeaderStatus::BadTree, HeaderStatus::BadTree},
      {"reference back to the root", header(2).node(1, leaf('a')).node(0, leaf(EOF_SYMBOL)).bytes(),
       HeaderStatus::Squeezed, HeaderStatus::BadTree},
      {"node referring to itself", header(2).node(leaf('a'), 1).node(1, leaf(EOF_SYMBOL)).bytes(),
       HeaderStatus::Squeezed, HeaderStatus::BadTree},
      {"cycle away from the root", header(3).node(leaf('a'), 1).node(2, leaf('b')).node(1, leaf(EOF_SYMBOL)).bytes(),
       HeaderStatus::Squeezed, HeaderStatus::BadTree},
      {"two paths to one node are no cycle",
       header(3).node(1, 2).node(2, leaf('a')).node(leaf('b'), leaf(EOF_SYMBOL)).bytes(), HeaderStatus::Squeezed,
       HeaderStatus::Squeezed},
      {"empty tree", header(0).bytes(), HeaderStatus::Squeezed, HeaderStatus::Squeezed},
  };
  TempDir dir;
  // One object serves all the cases in both modes, so the input has to be closed after each read,
  // whatever the outcome, before it is opened again.
  static Opened o;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_header(dir, c.bytes, ReadMode::Lenient, o), c.lenient);
    in_close(o.in);
    EXPECT_EQ(read_header(dir, c.bytes, ReadMode::Strict, o), c.strict);
    in_close(o.in);
  }
}

TEST(SqueezedHeader, FieldsAndPosition) {
  TempDir dir;
  static Opened o;
  std::string bytes = header(2).node(leaf('a'), 1).node(leaf(EOF_SYMBOL), leaf(REPEAT_MARK)).raw("\xC3").bytes();
  ASSERT_EQ(read_header(dir, bytes, ReadMode::Strict, o), HeaderStatus::Squeezed);
  // The two bytes differ, so a reader that swapped them would give 0x3412 and fail here.
  EXPECT_EQ(o.header.checksum, 0x1234);
  EXPECT_STREQ(o.header.stored_name, "N.TXT");
  EXPECT_EQ(o.header.node_count, 2);
  // The second child of the last node is the last tree entry in the file, so this also shows that
  // the whole tree was read.
  EXPECT_EQ(o.header.tree[1][1], leaf(REPEAT_MARK));
  EXPECT_EQ(in_get(o.in), 0xC3);  // the first code-stream byte is next
  in_close(o.in);
}

// Strict decoding of sequences that written files never hold; the tree gives
// a = 0, mark = 10, EOF = 110, count 3 = 1110, count 0 = 1111.
TEST(StrictDecoding, RefusesWhatWrittenFilesNeverHold) {
  struct Case {
    const char* what;
    const char* bits;
    DecodeStatus status;
    std::string restored;
  };
  // In the first case the count is the full run length: one a is already out, so a count of 3 adds
  // two more. Count 0 stands for a literal 0x90, but that byte does not become something to
  // repeat, so the repeat after it is still refused. What was restored before a refusal is kept,
  // as "a" is in the fourth case. In the last case three 0 bits and five unused ones make eight
  // codes for a.
  const Case cases[] = {
      {"a, a repeated 3 times, end", "0 10 1110 110", DecodeStatus::End, "aaa"},
      {"repeat at the very start", "10 1110 0 110", DecodeStatus::RepeatAtStart, ""},
      {"escaped 90 first, then a repeat of nothing", "10 1111 10 1110 110", DecodeStatus::RepeatAtStart, "\x90"},
      {"mark then the end symbol", "0 10 110 0 110", DecodeStatus::DataEnded, "a"},
      {"data ends before the end symbol (the byte's unused bits are 0s too)", "0 0 0", DecodeStatus::DataEnded,
       "aaaaaaaa"},
  };
  TempDir dir;
  static Opened o;
  static Decoder decoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SqueezedBuilder b = header(4);
    // Counts are ordinary symbols: leaf(3) is the byte value 3, which is taken as a count only
    // because it follows the mark.
    b.node(leaf('a'), 1).node(leaf(REPEAT_MARK), 2).node(leaf(EOF_SYMBOL), 3).node(leaf(3), leaf(0));
    ASSERT_EQ(read_header(dir, b.bits(c.bits).bytes(), ReadMode::Strict, o), HeaderStatus::Squeezed);
    decoder.last_byte = 'z';  // never carried over in strict decoding
    // Has to come after the header is read, when the input stands at the first code byte. It must
    // also clear the 'z' set above, or the second case would repeat that byte instead of refusing.
    start_code_stream(decoder, o.header, ReadMode::Strict, o.in);
    // Larger than the longest expected output, 8 bytes, so a single call reaches the final status.
    unsigned char block[64];
    DecodeResult r = decode_block(decoder, o.in, block, sizeof block);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), r.count), c.restored);
    in_close(o.in);
  }
}

TEST(StrictDecoding, SqueezedFilesOneAfterAnother) {
  // Each file's code stream ends inside a byte; the trailer and the next
  // file's header are read from the byte after it.
  const std::string trailer = unhex("77 FF 21 0A 00 60 98 69");
  // The tree gives a = 0, b = 10 and end = 11, so "0 10 0 11" restores "aba" in six bits and
  // leaves two bits of its byte unused.
  auto file = [&](const char* name, const char* bits) {
    SqueezedBuilder b = SqueezedBuilder().magic().checksum(0).name(name).node_count(2);
    return b.node(leaf('a'), 1).node(leaf('b'), leaf(EOF_SYMBOL)).bits(bits).raw(trailer).bytes();
  };
  TempDir dir;
  // An empty input's file has no code-stream byte: its trailer follows the header.
  const std::string empty = SqueezedBuilder().magic().checksum(0).name("E").node_count(0).raw(trailer).bytes();
  // The empty file appears twice, once with another file after it and once at the very end of the
  // input.
  write_file(dir.file("ab.sq"), file("ONE", "0 10 0 11") + empty + file("TWO", "10 10 11") + empty);
  static InFile in;
  ASSERT_TRUE(in_open(in, dir.file("ab.sq").c_str(), NameRules::Lister));
  static SqueezedHeader h;
  static Decoder decoder;
  std::string restored;
  for (const char* expected : {"ONE:aba", "E:", "TWO:bb", "E:"}) {
    // ASSERT, because after a header read at the wrong position every later comparison would be
    // meaningless.
    ASSERT_EQ(read_squeezed_header(in, ReadMode::Strict, h), HeaderStatus::Squeezed);
    start_code_stream(decoder, h, ReadMode::Strict, in);
    unsigned char block[16];
    // Decoding must stop without taking any byte beyond the one that holds the end symbol. For an
    // empty tree it must report End without reading at all, or the trailer check below would be
    // out of step.
    DecodeResult r = decode_block(decoder, in, block, sizeof block);
    EXPECT_EQ(r.status, DecodeStatus::End);
    EXPECT_EQ(std::string(h.stored_name) + ":" + std::string(reinterpret_cast<char*>(block), r.count), expected);
    std::string read_trailer;
    for (int i = 0; i < 8; ++i) read_trailer += static_cast<char>(in_get(in));
    EXPECT_EQ(hex(read_trailer), hex(trailer));
  }
  // An input that ends exactly after a trailer gives NoInput, not Truncated, so a caller can tell
  // the end of a chain of files from a damaged header.
  EXPECT_EQ(read_squeezed_header(in, ReadMode::Strict, h), HeaderStatus::NoInput);
  in_close(in);
}
