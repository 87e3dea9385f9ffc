// Damaged squeezed files and hostile stored names, as unvorn meets them:
// each check gives its message and status and leaves no output behind.
#include <string>
#include <vector>

#include "tests/e2e/unvorn_support.h"
#include "tests/unit/lister_squeezed_builder.h"

using namespace unvorn_test;
using lister_test::ChainTree;
using lister_test::leaf;
using lister_test::SqueezedBuilder;

namespace {

// A.TXT holding "A", field by field, so that any one field can be spoiled.
struct AFile {
  int checksum = 0x41;
  std::string name = "A.TXT";
  std::string code = "0 1";  // 'A', then the end symbol
  bool trailer = true;
  std::string after;  // bytes that follow the file

  std::string bytes() const {
    SqueezedBuilder b;
    b.magic().checksum(checksum).name(name).node_count(1).node(leaf('A'), leaf(256)).bits(code);
    if (trailer) b.trailer();
    return b.bytes() + after;
  }
};

std::string a_file_with(void (*change)(AFile&)) {
  AFile f;
  change(f);
  return f.bytes();
}

std::string header_then(const std::string& rest) { return unhex("76 FF 41 00") + "A.TXT" + '\0' + rest; }

class UnvornDamage : public UnvornTest {};

}  // namespace

TEST_F(UnvornDamage, EachCheckGivesItsMessageAndStatusAndLeavesNoOutput) {
  const std::string sound_a = AFile().bytes();
  ASSERT_EQ(hex(sound_a), hex(A_TXT_SQUEEZED));
  ChainTree repeat_tree{{0x90, 3, 'x', 256}};
  struct Case {
    const char* what;
    std::string bytes;
    int status;
    std::string err;
    std::vector<std::string> left;  // besides in.sq
    bool name_only = false;         // a fault of the stored name alone, which -t does not use
  } cases[] = {
      {"plain text", "plain text\n", 1, "unvorn: in.sq: not in squeezed format\n", {}},
      {"empty file", "", 1, "unvorn: in.sq: not in squeezed format\n", {}},
      {"magic reversed", unhex("FF 76 41 00"), 1, "unvorn: in.sq: not in squeezed format\n", {}},
      {"ends inside the magic", unhex("76"), 1, "unvorn: in.sq: not in squeezed format\n", {}},
      {"ends inside the name", unhex("76 FF 41 00 41 2E"), 1, "unvorn: in.sq: truncated header\n", {}},
      {"ends before the tree", header_then(unhex("01 00 BE FF")), 1, "unvorn: in.sq: truncated header\n", {}},
      {"name without its NUL",
       unhex("76 FF 00 00") + std::string(200, 'n'),
       1,
       "unvorn: in.sq: stored name longer than 127 bytes\n",
       {}},
      {"257 nodes", header_then(unhex("01 01")), 1, "unvorn: in.sq: invalid decode tree size\n", {}},
      {"-1 nodes", header_then(unhex("FF FF")), 1, "unvorn: in.sq: invalid decode tree size\n", {}},
      {"reference past the nodes",
       header_then(unhex("01 00 02 00 FF FE 02") + TRAILER_1985),
       1,
       "unvorn: in.sq: invalid decode tree\n",
       {}},
      {"leaf of no symbol",
       header_then(unhex("01 00 00 FE FF FE 02") + TRAILER_1985),
       1,
       "unvorn: in.sq: invalid decode tree\n",
       {}},
      {"cycle",
       header_then(unhex("02 00 01 00 FF FE BE FF 01 00 02") + TRAILER_1985),
       1,
       "unvorn: in.sq: invalid decode tree\n",
       {}},
      {"code stream cut",
       a_file_with([](AFile& f) { f.code = "", f.trailer = false; }),
       1,
       "unvorn: in.sq: A.TXT: truncated code stream\n",
       {}},
      {"flipped code bit",
       a_file_with([](AFile& f) { f.code = "1 1"; }),
       1,
       "unvorn: in.sq: A.TXT: checksum mismatch: stored 0x0041, restored 0x0000\n",
       {}},
      {"wrong checksum",
       a_file_with([](AFile& f) { f.checksum = 0x1234; }),
       1,
       "unvorn: in.sq: A.TXT: checksum mismatch: stored 0x1234, restored 0x0041\n",
       {}},
      {"repeat at the start",
       lister_test::squeezed_chain_file("R.TXT", repeat_tree, {0x90, 3, 'x', 256}),
       1,
       "unvorn: in.sq: R.TXT: repeat before the first byte\n",
       {}},
      {"trailer missing",
       a_file_with([](AFile& f) { f.trailer = false; }),
       2,
       "unvorn: in.sq: A.TXT: missing stamp trailer; time not set\n",
       {"A.TXT"}},
      {"trailer check word wrong",
       sound_a.substr(0, 23) + unhex("98 6A"),
       2,
       "unvorn: in.sq: A.TXT: damaged stamp trailer; time not set\n",
       {"A.TXT"}},
      {"trailer magic wrong",
       sound_a.substr(0, 17) + unhex("78 FF 21 0A 00 60 98 69"),
       2,
       "unvorn: in.sq: A.TXT: damaged stamp trailer; time not set\n",
       {"A.TXT"}},
      {"trailer cut short",
       sound_a.substr(0, 21),
       2,
       "unvorn: in.sq: A.TXT: damaged stamp trailer; time not set\n",
       {"A.TXT"}},
      // Zero words: no time was stored (the library's default stamp), no fault.
      {"trailer of zero words", sound_a.substr(0, 17) + unhex("77 FF 00 00 00 00 77 FF"), 0, "", {"A.TXT"}},
      {"trailer of a zero date only",
       sound_a.substr(0, 17) + unhex("77 FF 00 00 00 60 77 5F"),
       2,
       "unvorn: in.sq: A.TXT: invalid date in the stamp trailer; time not set\n",
       {"A.TXT"}},
      {"trailer of month 13",
       sound_a.substr(0, 17) + unhex("77 FF A1 0B 00 60 18 6B"),
       2,
       "unvorn: in.sq: A.TXT: invalid date in the stamp trailer; time not set\n",
       {"A.TXT"}},
      // What follows the last member: padding is ignored, anything else is a
      // warning, and the members before it stand.
      {"trailing garbage", sound_a + "junk", 2, "unvorn: in.sq: trailing garbage ignored\n", {"A.TXT"}},
      {"NUL padding", sound_a + std::string(103, '\0'), 0, "", {"A.TXT"}},
      {"0x1A padding to a record", sound_a + std::string(103, '\x1a'), 0, "", {"A.TXT"}},
      {"mixed padding", sound_a + std::string("\x1a\0\0\x1a", 4), 0, "", {"A.TXT"}},
      {"padding then garbage",
       sound_a + std::string("\0\0junk", 6),
       2,
       "unvorn: in.sq: trailing garbage ignored\n",
       {"A.TXT"}},
      {"the first byte of a magic", sound_a + unhex("76"), 2, "unvorn: in.sq: trailing garbage ignored\n", {"A.TXT"}},
      {"second file cut in its header", sound_a + unhex("76 FF 00"), 1, "unvorn: in.sq: truncated header\n", {"A.TXT"}},
      {"name with folders", a_file_with([](AFile& f) { f.name = "../../A.TXT"; }), 0, "", {"A.TXT"}},
      {"name with a drive", a_file_with([](AFile& f) { f.name = "C:\\DOS\\A.TXT"; }), 0, "", {"A.TXT"}},
      {"name ..",
       a_file_with([](AFile& f) { f.name = ".."; }),
       1,
       "unvorn: in.sq: ..: stored name is no file name (use -c to restore the bytes)\n",
       {},
       true},
      {"name sub/..",
       a_file_with([](AFile& f) { f.name = "sub/.."; }),
       1,
       "unvorn: in.sq: sub/..: stored name is no file name (use -c to restore the bytes)\n",
       {},
       true},
      {"empty name",
       a_file_with([](AFile& f) { f.name = ""; }),
       1,
       "unvorn: in.sq: no file name stored (use -c to restore the bytes)\n",
       {},
       true},
      {"name of a folder",
       a_file_with([](AFile& f) { f.name = "dir/"; }),
       1,
       "unvorn: in.sq: dir/: no file name stored (use -c to restore the bytes)\n",
       {},
       true},
      {"control bytes",
       a_file_with([](AFile& f) { f.name = "a\x1b[2J\n"; }),
       1,
       "unvorn: in.sq: a?[2J?: control bytes in the stored name (use -c to restore the bytes)\n",
       {},
       true},
  };
  for (const Case& c : cases) {
    TempDir out;
    make("in.sq", c.bytes);
    RunResult r = unvorn({"-C", out.path(), "in.sq"});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(list_dir(out.path()), c.left) << c.what;
    for (const std::string& name : c.left) EXPECT_EQ(read_file(out.file(name)), "A") << c.what;
    // -t finds the same faults of the data, with the same status.
    RunResult t = unvorn({"-t", "in.sq"});
    EXPECT_EQ(t.status, c.name_only ? 0 : c.status) << c.what;
  }
  EXPECT_FALSE(file_exists(dir.file("../A.TXT")));
}

TEST_F(UnvornDamage, RefusedNamesStillRestoreToStandardOutput) {
  for (const char* name : {"..", "", "a\x1b[2J", "dir/"}) {
    AFile f;
    f.name = name;
    make("in.sq", f.bytes());
    RunResult r = unvorn({"-c", "in.sq"});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.out, "A");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(UnvornDamage, ARefusedFileDoesNotStopTheNextOneInTheSameInput) {
  AFile bad;
  bad.checksum = 0x1234;
  std::string b = squeezed("B.TXT", "bee\n");
  make("in.sq", bad.bytes() + b);
  RunResult r = unvorn({"in.sq"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "unvorn: in.sq: A.TXT: checksum mismatch: stored 0x1234, restored 0x0041\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"B.TXT", "in.sq"}));
  EXPECT_EQ(read_file(dir.file("B.TXT")), "bee\n");
}

TEST_F(UnvornDamage, EveryCutOfAStreamIsReportedAndLeavesOnlySoundFiles) {
  const std::string a = "aaab\x90 text\n", b = "second";
  const std::string first = squeezed("A.TXT", a);
  const std::string whole = first + squeezed("B.TXT", b);
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    TempDir out;
    make("in.sq", whole.substr(0, cut));
    RunResult r = unvorn({"-C", out.path(), "in.sq"});
    std::string where = "cut at " + std::to_string(cut) + ": " + r.err;
    std::vector<std::string> left = list_dir(out.path());
    for (const std::string& name : left) {
      ASSERT_TRUE(name == "A.TXT" || name == "B.TXT") << where << " left " << name;
      EXPECT_EQ(read_file(out.file(name)), name == "A.TXT" ? a : b) << where;
    }
    if (cut == first.size()) {
      // Where the first file ends, the input is a sound one-file stream.
      EXPECT_EQ(r.status, 0) << where;
      EXPECT_EQ(left, std::vector<std::string>{"A.TXT"});
      continue;
    }
    ASSERT_TRUE(r.status == 1 || r.status == 2) << where;
    // One line, about this input.
    EXPECT_EQ(r.err.rfind("unvorn: in.sq: ", 0), 0u) << where;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << where;
    // A warning only for a cut inside a trailer, whose file is then restored,
    // or for a cut one byte into the second file, which is no squeezed file.
    if (r.status == 2 && cut == first.size() + 1) {
      EXPECT_EQ(r.err, "unvorn: in.sq: trailing garbage ignored\n");
      EXPECT_EQ(left, std::vector<std::string>{"A.TXT"});
    } else if (r.status == 2) {
      EXPECT_NE(r.err.find("stamp trailer; time not set"), std::string::npos) << where;
      EXPECT_EQ(left.size(), cut < first.size() ? 1u : 2u) << where;
    }
  }
}
