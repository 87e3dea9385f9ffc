// Damaged squeezed files and hostile stored names, as unvorn meets them:
// refused names still restore to standard output, a refused member does not
// stop the next, and every cut of a stream leaves only sound files.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/unvorn_support.h"
#include "tests/support/generated_data.h"
#include "tests/unit/lister_squeezed_builder.h"

using namespace unvorn_test;
using lister_test::leaf;
using lister_test::SqueezedBuilder;

namespace {

// A.TXT holding "A", field by field, so that any one field can be spoiled.
struct AFile {
  // The contents are the one byte 0x41, so their sum is 0x41 too. A case that spoils the name, the
  // code or the trailer leaves this value right, and only the fault it means to show is reported.
  int checksum = 0x41;
  std::string name = "A.TXT";
  std::string code = "0 1";  // 'A', then the end symbol
  bool trailer = true;
  std::string after;  // bytes that follow the file

  std::string bytes() const {
    SqueezedBuilder b;
    // The calls follow the order of the fields in the file, which matters because the builder's
    // bytes are compared with A_TXT_SQUEEZED as a whole.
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

// With -c no file is created, so a stored name that cannot serve as a file name does no harm: the
// bytes come out with status 0 and without a message.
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
  // The wrong sum shows only once the contents are decoded to their end, which is also where the
  // reader finds the start of the next file. A fault in the tree would not give it that position.
  bad.checksum = 0x1234;
  std::string b = squeezed("B.TXT", "bee\n");
  make("in.sq", bad.bytes() + b);
  RunResult r = unvorn({"in.sq"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "unvorn: in.sq: A.TXT: checksum mismatch: stored 0x1234, restored 0x0041\n");
  // B.TXT is restored beside in.sq, and A.TXT is absent although its bytes were decoded: a file
  // that fails its checksum does not stay behind. The status is still 1 because of it.
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"B.TXT", "in.sq"}));
  EXPECT_EQ(read_file(dir.file("B.TXT")), "bee\n");
}

TEST_F(UnvornDamage, EveryCutOfAStreamIsReportedAndLeavesOnlySoundFiles) {
  // The first text has a run of equal bytes and a literal 0x90, the value that also serves as the
  // repeat mark, so cuts can fall within either of them.
  const std::string a = "aaab\x90 text\n", b = "second";
  const std::string first = squeezed("A.TXT", a);
  const std::string whole = first + squeezed("B.TXT", b);
  // Tries each length from the empty input up to one byte short of the whole.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    TempDir out;
    make("in.sq", whole.substr(0, cut));
    RunResult r = unvorn({"-C", out.path(), "in.sq"});
    std::string where = "cut at " + std::to_string(cut) + ": " + r.err;
    std::vector<std::string> left = list_dir(out.path());
    for (const std::string& name : left) {
      ASSERT_TRUE(name == "A.TXT" || name == "B.TXT") << where << " left " << name;
      // What is left must be complete. A cut may cost a file entirely, but it must not leave a
      // shortened one under its final name.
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
    // The first line feed is also the last byte, so there is exactly one line. Empty text would
    // pass this check, as both sides would then be npos, but it fails the prefix check above.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << where;
    // A warning only for a cut inside a trailer, whose file is then restored,
    // or for a cut one byte into the second file, which is no squeezed file.
    if (r.status == 2 && cut == first.size() + 1) {
      // One byte is too short for the two-byte magic, so it counts as garbage after a sound file.
      // From two bytes on, the rest is taken for a second file with a truncated header.
      EXPECT_EQ(r.err, "unvorn: in.sq: trailing garbage ignored\n");
      EXPECT_EQ(left, std::vector<std::string>{"A.TXT"});
    } else if (r.status == 2) {
      // Matches the wording for a missing trailer as well as for a damaged one, since a cut may
      // fall right before the trailer or inside it.
      EXPECT_NE(r.err.find("stamp trailer; time not set"), std::string::npos) << where;
      // A cut inside the first trailer leaves only A.TXT, as nothing follows it. A cut inside the
      // second trailer comes after both contents, so both files are there.
      EXPECT_EQ(left.size(), cut < first.size() ? 1u : 2u) << where;
    }
  }
}

namespace {

struct SalvageRow {
  std::string what;
  std::string input;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  std::vector<std::pair<std::string, std::string>> after;  // besides in.sq
  std::string before_name = {};                            // made first, holding "old"
};

}  // namespace

// --salvage keeps what decodes of a damaged member beside its name; without
// it nothing of the member is left (the rows above and the golden cases).
TEST_F(UnvornDamage, SalvageKeepsWhatDecodedUnderADamagedName) {
  const std::string text = "aaab\x90 text that goes on for a while\n";
  const std::string whole = squeezed("T.TXT", text);
  AFile flipped;
  flipped.checksum = 0x1234;
  // A cut a few bytes into the code stream's end: the bytes decoded before
  // it are a prefix of the text, and the member restores no further.
  const std::string cut = whole.substr(0, whole.size() - 8 - 3);
  TempDir probe;
  write_file(probe.file("in.sq"), cut);
  RunOptions po;
  po.cwd = probe.path();
  const std::string cut_prefix = run_program(unvorn_path(), {"-c", "in.sq"}, po).out;
  ASSERT_FALSE(cut_prefix.empty());
  ASSERT_LT(cut_prefix.size(), text.size());
  ASSERT_EQ(text.compare(0, cut_prefix.size(), cut_prefix), 0);
  const std::string n = std::to_string(cut_prefix.size());
  const std::vector<SalvageRow> rows = {
      {"a checksum mismatch keeps every byte",
       flipped.bytes(),
       {"--salvage", "in.sq"},
       "",
       "unvorn: in.sq: A.TXT: damaged (checksum mismatch: stored 0x1234, restored 0x0041); 1 byte salvaged to "
       "A.TXT.damaged\n",
       {{"A.TXT.damaged", "A"}}},
      {"a cut code stream keeps the bytes before the cut",
       cut,
       {"--salv", "in.sq"},
       "",
       "unvorn: in.sq: T.TXT: damaged (truncated code stream); " + n + " bytes salvaged to T.TXT.damaged\n",
       {{"T.TXT.damaged", cut_prefix}}},
      {"into -C",
       cut,
       {"--salvage", "-C", "out", "in.sq"},
       "",
       "unvorn: in.sq: T.TXT: damaged (truncated code stream); " + n + " bytes salvaged to out/T.TXT.damaged\n",
       {{"out/T.TXT.damaged", cut_prefix}}},
      {"nothing decoded is an empty file",
       golden_file("damaged/repeat-first.sq"),
       {"--salvage", "in.sq"},
       "",
       "unvorn: in.sq: R.TXT: damaged (repeat before the first byte); 0 bytes salvaged to R.TXT.damaged\n",
       {{"R.TXT.damaged", ""}}},
      {"-c: the bytes go to standard output",
       cut,
       {"-c", "--salvage", "in.sq"},
       cut_prefix,
       "unvorn: in.sq: T.TXT: damaged (truncated code stream); " + n + " bytes salvaged to stdout\n",
       {}},
      {"an existing damaged file is never replaced",
       cut,
       {"-f", "--salvage", "in.sq"},
       "",
       "unvorn: in.sq: T.TXT: truncated code stream\nunvorn: T.TXT.damaged: already exists; nothing salvaged\n",
       {{"T.TXT.damaged", "old"}},
       "T.TXT.damaged"},
      {"a sound member is restored as ever", whole, {"--salvage", "in.sq"}, "", "", {{"T.TXT", text}}},
  };
  for (const SalvageRow& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir d;
    write_file(d.file("in.sq"), row.input);
    mkdir(d.file("out").c_str(), 0755);
    if (!row.before_name.empty()) write_file(d.file(row.before_name), "old");
    RunOptions o;
    o.cwd = d.path();
    RunResult r = run_program(unvorn_path(), row.args, o);
    EXPECT_EQ(r.status, row.what.rfind("a sound", 0) == 0 ? 0 : 1);
    EXPECT_EQ(hex(r.out), hex(row.out));
    EXPECT_EQ(r.err, row.err);
    std::vector<std::string> names = {"in.sq", "out"};
    for (const auto& [name, bytes] : row.after) {
      if (name.rfind("out/", 0) != 0) names.push_back(name);
      EXPECT_EQ(hex(read_file(d.file(name))), hex(bytes)) << name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(list_dir(d.path()), names);
  }
}

// With standard error on standard output's file or pipe (2>&1), a warning
// comes after every restored byte it speaks of, on one thread as on several,
// whether the bytes went through the buffer or were written by position.
TEST_F(UnvornDamage, AWarningFollowsTheBytesOnASharedStream) {
  TempDir v;
  ASSERT_TRUE(write_generated_file(v.file("BIG.TXT"), (6u << 20) + 12345, 11));
  const std::string text = read_file(v.file("BIG.TXT"));
  RunOptions vo;
  vo.cwd = v.path();
  RunResult r = run_program(vorn_path(), {"BIG.TXT"}, vo);
  ASSERT_EQ(r.status, 0);
  const std::string squeezed = read_file(v.file("BIG.TQT"));
  make("BIG.TQT", squeezed.substr(0, squeezed.size() - 4));  // the stamp trailer cut short
  const std::string expected = text + "unvorn: BIG.TQT: BIG.TXT: damaged stamp trailer\n";
  for (const char* threads : {"1", "4"}) {
    for (bool to_file : {false, true}) {
      RunOptions o;
      o.cwd = dir.path();
      o.stderr_to_stdout = true;
      if (to_file) o.stdout_path = dir.file("out");
      r = unvorn({"-c", "-T", threads, "BIG.TQT"}, o);
      EXPECT_EQ(r.status, 2) << threads << " threads";
      const std::string got = to_file ? read_file(dir.file("out")) : r.out;
      EXPECT_EQ(got.size(), expected.size()) << threads << " threads, to a file: " << to_file;
      EXPECT_TRUE(got == expected) << threads << " threads, to a file: " << to_file;
    }
  }
}
