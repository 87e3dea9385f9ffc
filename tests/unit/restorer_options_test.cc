// unvorn's command line: combined short options, -C forms, long options,
// the mode that writes least winning, and the wrong ones refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "restorer/restore_run.h"

namespace {

// Runs argument lists through parse_options and compares the outcome with tables of expected
// values. parse gathers the result, the options filled in and the error text into one Parsed, so
// each case starts from fresh Options and nothing carries over from the case before. Tests of
// accepted lines first require ParseResult::Run and then look at the fields; the test of refused
// lines compares the exact error text, and help and version are judged by the result alone.
struct Parsed {
  ParseResult result;
  Options options;
  std::string error;
};

// args holds the arguments without a program name, so its first element is already an option or a
// file.
Parsed parse(const std::vector<std::string>& args) {
  Parsed p;
  p.result = parse_options(args, p.options, p.error);
  return p;
}

}  // namespace

// Modes rank from Restore through ToStdout and Test to List, and the one furthest along wins: -ct
// tests and -t -c -l lists. Quiet and verbose do not add up, as -qv leaves verbose on and quiet
// off. Inside a combined word, C takes the rest as its folder, so -fCout means -f with folder out.
// Options may follow file names until -- makes what comes after it names.
TEST(RestorerOptions, ModesFlagsAndNames) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    bool force, quiet, verbose;
    std::string folder;
    std::vector<std::string> files;
  } cases[] = {
      {{}, Mode::Restore, false, false, false, "", {}},
      {{"a.tqt", "-"}, Mode::Restore, false, false, false, "", {"a.tqt", "-"}},
      {{"-c", "a"}, Mode::ToStdout, false, false, false, "", {"a"}},
      {{"--stdout"}, Mode::ToStdout, false, false, false, "", {}},
      {{"-tv", "a"}, Mode::Test, false, false, true, "", {"a"}},
      {{"-ct"}, Mode::Test, false, false, false, "", {}},
      {{"-t", "-c", "-l"}, Mode::List, false, false, false, "", {}},
      {{"-fkq"}, Mode::Restore, true, true, false, "", {}},
      {{"-qv"}, Mode::Restore, false, false, true, "", {}},
      {{"a", "-f", "b"}, Mode::Restore, true, false, false, "", {"a", "b"}},
      {{"-C", "out", "a"}, Mode::Restore, false, false, false, "out", {"a"}},
      {{"-fCout"}, Mode::Restore, true, false, false, "out", {}},
      {{"--directory=d", "--directory", "e"}, Mode::Restore, false, false, false, "e", {}},
      {{"--", "-c", "--x"}, Mode::Restore, false, false, false, "", {"-c", "--x"}},
      {{"--force", "--keep", "--quiet", "--test", "--list"}, Mode::List, true, true, false, "", {}},
      // gzip's own words for restoring change nothing.
      {{"-d", "-dc", "--decompress", "--uncompress"}, Mode::ToStdout, false, false, false, "", {}},
      // A prefix that names one option only, as getopt_long takes it.
      {{"--std", "--dir=out", "--verb", "--fo", "--to"}, Mode::ToStdout, true, false, true, "out", {}},
      {{"--st", "--di", "d", "--u", "--de"}, Mode::ToStdout, false, false, false, "d", {}},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    std::string where = ::testing::PrintToString(c.args);
    ASSERT_EQ(p.result, ParseResult::Run) << where << ": " << p.error;
    EXPECT_EQ(p.options.mode, c.mode) << where;
    EXPECT_EQ(p.options.force, c.force) << where;
    EXPECT_EQ(p.options.quiet, c.quiet) << where;
    EXPECT_EQ(p.options.verbose, c.verbose) << where;
    EXPECT_EQ(p.options.folder, c.folder) << where;
    EXPECT_EQ(p.options.files, c.files) << where;
  }
}

// STDIN is what name holds when no --name is given. A level digit may share a word with other
// letters, as in -1v, though this table does not compare verbose.
TEST(RestorerOptions, SqueezingOptions) {
  struct Case {
    std::vector<std::string> args;
    bool squeeze, recursive, remove_input, salvage;
    Mode mode;
    std::string name;
  } cases[] = {
      {{"-z"}, true, false, false, false, Mode::Restore, "STDIN"},
      {{"--compress", "--rm", "-r"}, true, true, true, false, Mode::Restore, "STDIN"},
      {{"-zc", "--name=DIR.TAR"}, true, false, false, false, Mode::ToStdout, "DIR.TAR"},
      {{"--sq", "--na", "X"}, true, false, false, false, Mode::Restore, "X"},
      // The last of -z and -d counts; levels are taken and ignored.
      {{"-z", "-d", "-9", "--fast", "--best", "-1v"}, false, false, false, false, Mode::Restore, "STDIN"},
      {{"-d", "-z", "--recursive"}, true, true, false, false, Mode::Restore, "STDIN"},
      {{"--salv", "-t"}, false, false, false, true, Mode::Test, "STDIN"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    std::string where = ::testing::PrintToString(c.args);
    ASSERT_EQ(p.result, ParseResult::Run) << where << ": " << p.error;
    EXPECT_EQ(p.options.squeeze, c.squeeze) << where;
    EXPECT_EQ(p.options.recursive, c.recursive) << where;
    EXPECT_EQ(p.options.remove_input, c.remove_input) << where;
    EXPECT_EQ(p.options.salvage, c.salvage) << where;
    EXPECT_EQ(p.options.mode, c.mode) << where;
    EXPECT_EQ(p.options.name, c.name) << where;
    // No case has a file operand, so an entry here would mean that an option's argument, such as
    // the X after --na, was taken for a file name.
    EXPECT_TRUE(p.options.files.empty()) << where;
  }
}

// Help beats version in either order, and a file name or a mode letter in front, as in -tV, does
// not hold either back.
TEST(RestorerOptions, HelpAndVersionWinOverEverythingElse) {
  EXPECT_EQ(parse({"a", "-h"}).result, ParseResult::Help);
  EXPECT_EQ(parse({"--help", "-V"}).result, ParseResult::Help);
  EXPECT_EQ(parse({"-V", "-h"}).result, ParseResult::Help);
  EXPECT_EQ(parse({"-tV"}).result, ParseResult::Version);
  EXPECT_EQ(parse({"--version"}).result, ParseResult::Version);
  EXPECT_EQ(parse({"--vers"}).result, ParseResult::Version);
  EXPECT_EQ(parse({"--he"}).result, ParseResult::Help);
}

// A prefix that fits several options is refused with all of them listed, while --fo=1 finds
// --force and the message gives the full name. A word longer than the option, like --stdoutx, is
// no match. A name to store has 1 to 127 bytes, so the 128 here is the first length too long. -z
// goes with neither -t nor -l, though it does go with -c.
TEST(RestorerOptions, WrongOptionsAreRefusedWithWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"-x"}, "invalid option -- 'x'"},
      {{"-tx"}, "invalid option -- 'x'"},
      {{"-u"}, "invalid option -- 'u'"},
      {{"-zt"}, "-z cannot be combined with -t"},
      {{"--squeeze", "-l"}, "-z cannot be combined with -l"},
      {{"--f"}, "option '--f' is ambiguous; possibilities: '--force' '--fast'"},
      {{"--s"}, "option '--s' is ambiguous; possibilities: '--stdout' '--squeeze' '--salvage'"},
      {{"--name="}, "invalid name to store: '' (1 to 127 bytes)"},
      {{"--name", std::string(128, 'N')}, "invalid name to store: '" + std::string(128, 'N') + "' (1 to 127 bytes)"},
      {{"-\x01"}, "invalid option -- '\x01'"},
      {{"--ver"}, "option '--ver' is ambiguous; possibilities: '--verbose' '--version'"},
      {{"--d"}, "option '--d' is ambiguous; possibilities: '--decompress' '--directory'"},
      {{"--stdoutx"}, "unrecognized option '--stdoutx'"},
      {{"--fo=1"}, "option '--force' doesn't allow an argument"},
      {{"--frobnicate"}, "unrecognized option '--frobnicate'"},
      {{"--test=yes"}, "option '--test' doesn't allow an argument"},
      {{"-C"}, "option requires an argument -- 'C'"},
      {{"--directory"}, "option '--directory' requires an argument"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(p.result, ParseResult::Invalid) << c.error;
    EXPECT_EQ(p.error, c.error);
  }
}

// T takes the rest of its word or else the next word, so -cT12 asks for 12, and in -T 4 a the 4 is
// used up and only a is left as a file. Of two counts the later stays: --threads=3 -T1 gives 1.
TEST(RestorerOptions, ThreadCountsInEveryForm) {
  struct Case {
    std::vector<std::string> args;
    unsigned threads;
    std::vector<std::string> files;
  } cases[] = {
      {{"a"}, 0, {"a"}},  // the run's count
      {{"-T", "4", "a"}, 4, {"a"}},
      {{"-cT12"}, 12, {}},
      {{"--threads=3", "-T1"}, 1, {}},
      {{"--th", "64", "b"}, 64, {"b"}},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    std::string where = ::testing::PrintToString(c.args);
    ASSERT_EQ(p.result, ParseResult::Run) << where << ": " << p.error;
    EXPECT_EQ(p.options.threads, c.threads) << where;
    EXPECT_EQ(p.options.files, c.files) << where;
  }
}
