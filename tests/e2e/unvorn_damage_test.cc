// Damaged squeezed files and hostile stored names, as unvorn meets them:
// refused names still restore to standard output, a refused member does not
// stop the next, and every cut of a stream leaves only sound files.
#include <string>
#include <vector>

#include "tests/e2e/unvorn_support.h"
#include "tests/unit/lister_squeezed_builder.h"

using namespace unvorn_test;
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

class UnvornDamage : public UnvornTest {};

}  // namespace

// Each damaged file's message, status and the files it leaves are rows of
// tests/golden/cases.txt (golden_test.cc). The tests here spoil files made
// by this builder, so it must write the worked example.
TEST_F(UnvornDamage, TheBuilderWritesTheWorkedExample) { EXPECT_EQ(hex(AFile().bytes()), hex(A_TXT_SQUEEZED)); }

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
