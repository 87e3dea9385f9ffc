#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/drives.h"
#include "squeezer/wildcards.h"
#include "tests/support/folder_as_drive_a.h"
#include "tests/support/test_support.h"

namespace {

using Names = std::vector<std::string>;

// An argument list as the start-up hands it over: slot 0 the program, the
// arguments writable, a null after the last.
struct ArgList {
  explicit ArgList(const Names& args) : text(args) {
    text.insert(text.begin(), "vorn");
    for (auto& s : text) slots.push_back(s.data());
    slots.push_back(nullptr);
    argc = static_cast<int>(text.size());
    argv = slots.data();
  }
  Names result() const {
    Names names;
    for (int i = 1; i < argc; ++i) names.push_back(argv[i]);
    return names;
  }
  Names text;
  std::vector<char*> slots;
  int argc;
  char** argv;
};

// Each test runs in a fresh directory that is drive A:; drive B: is another
// one, mapped only where a test asks for it.
class WildcardExpansion : public ::testing::Test {
 protected:
  void files_on_a(const Names& names) {
    for (const auto& n : names) write_file(a_.file(n), n);
  }
  void map_b(const Names& names) {
    for (const auto& n : names) write_file(b_.file(n), n);
    setenv("DOS_DRIVE_B", b_.path().c_str(), 1);
  }
  // The expanded list of `args`; fails the test when Wildexp answers -1.
  Names expand(const Names& args) {
    ArgList list(args);
    EXPECT_EQ(Wildexp(&list.argc, &list.argv), 0) << testing::PrintToString(args);
    EXPECT_EQ(list.argv[list.argc], nullptr);
    EXPECT_EQ(dos_current_drive(), 0);
    return list.result();
  }

  FolderAsDriveA a_;
  TempDir b_;
};

const Names SAMPLE = {"A.C", "X.C", "Y.C", "PROG.COM", "README", "NOTES.TXT"};

TEST_F(WildcardExpansion, ExclusionsAndPatterns) {
  files_on_a(SAMPLE);
  struct Case {
    Names args;
    Names result;
  } cases[] = {
      // An exclusion first adds "*.*" after all other arguments.
      {{"!*.COM"}, {"A.C", "NOTES.TXT", "README", "X.C", "Y.C"}},
      {{"*.C", "!X.C"}, {"A.C", "Y.C"}},
      {{"!X.C", "*.C"}, {"A.C", "Y.C", "A.C", "NOTES.TXT", "PROG.COM", "README", "Y.C"}},
      {{"!"}, {"A.C", "NOTES.TXT", "PROG.COM", "README", "X.C", "Y.C"}},
      // Not in slot 1: nothing is added.
      {{"X.C", "!Y.C"}, {"X.C"}},
      {{"*.C", "!*.C"}, {}},
      // '*' removes names without an extension, plain "-" included; '*.*' removes all.
      {{"-", "*.*", "!*"}, {"A.C", "NOTES.TXT", "PROG.COM", "X.C", "Y.C"}},
      {{"-", "*.*", "X.C", "!*.*"}, {}},
      {{"!*.*"}, {}},
      // '?' needs a character that is not '.'.
      {{"*.C", "!A?.C"}, {"A.C", "X.C", "Y.C"}},
      // Case counts: found names are upper case, plain ones as typed.
      {{"*.C", "x.c", "!*.c"}, {"A.C", "X.C", "Y.C"}},
      {{"x.c", "X.C", "!x.c"}, {"X.C"}},
      // Every exclusion applies to the whole list, in turn.
      {{"*.C", "README", "!A.C", "!README", "!Y.C"}, {"X.C"}},
      {{"A.C", "A.C", "!A.C", "*.C"}, {"X.C", "Y.C"}},
      // Characters after '*' in a field are ignored, in exclusions too.
      {{"*.*", "!X*Y.C"}, {"A.C", "NOTES.TXT", "PROG.COM", "README", "Y.C"}},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.args), c.result) << testing::PrintToString(c.args);
}

TEST_F(WildcardExpansion, PlainArgumentsPassThroughAsTheSameStrings) {
  files_on_a(SAMPLE);
  ArgList list({"'*.C", "b:", "-", "NOSUCH.TXT", "*.C", "1:X"});
  char* const given[] = {list.argv[1], list.argv[2], list.argv[3], list.argv[4], list.argv[6]};
  ASSERT_EQ(Wildexp(&list.argc, &list.argv), 0);
  EXPECT_EQ(list.result(), (Names{"'*.C", "b:", "-", "NOSUCH.TXT", "A.C", "X.C", "Y.C", "1:X"}));
  EXPECT_EQ(list.argv[1], given[0]);  // the quote stays, and nothing expands
  EXPECT_EQ(list.argv[2], given[1]);
  EXPECT_EQ(list.argv[3], given[2]);
  EXPECT_EQ(list.argv[4], given[3]);
  EXPECT_EQ(list.argv[8], given[4]);
  EXPECT_EQ(list.argv[0], list.slots[0]);
  EXPECT_NE(list.argv, list.slots.data());
}

TEST_F(WildcardExpansion, FoundNamesAreStringsOfTheirOwn) {
  files_on_a({"X.C"});
  ArgList first({"*.C"});
  ArgList second({"*.C"});
  ASSERT_EQ(Wildexp(&first.argc, &first.argv), 0);
  ASSERT_EQ(Wildexp(&second.argc, &second.argv), 0);
  ASSERT_EQ(first.argc, 2);
  ASSERT_EQ(second.argc, 2);
  EXPECT_NE(first.argv[1], second.argv[1]);
  // The caller may shorten entries in place.
  first.argv[1][1] = '\0';
  EXPECT_STREQ(first.argv[1], "X");
  EXPECT_STREQ(second.argv[1], "X.C");
}

TEST_F(WildcardExpansion, NoArgumentsGiveCountOne) {
  files_on_a(SAMPLE);
  ArgList list({});
  ASSERT_EQ(Wildexp(&list.argc, &list.argv), 0);
  EXPECT_EQ(list.argc, 1);
  EXPECT_EQ(list.argv[1], nullptr);
}

TEST_F(WildcardExpansion, SecondDriveNamesCarryItsPrefix) {
  files_on_a({"X.C", "Y.C"});
  map_b({"x.c", "other.txt"});
  struct Case {
    Names args;
    Names result;
  } cases[] = {
      {{"b:*.c"}, {"B:X.C"}},
      {{"B:*.*"}, {"B:OTHER.TXT", "B:X.C"}},
      {{"b:*.c", "*.C"}, {"B:X.C", "X.C", "Y.C"}},
      // A name on another drive: only an exclusion with the same prefix removes it.
      {{"b:*.c", "!X.C"}, {"B:X.C"}},
      {{"b:*.c", "!*"}, {"B:X.C"}},
      {{"b:*.c", "!*.*"}, {"B:X.C"}},
      {{"b:*.c", "!B:X.C"}, {}},
      {{"b:*.c", "!B:*.*"}, {}},
      {{"b:*.c", "!b:X.C"}, {"B:X.C"}},  // prefixes on both sides compare as text
      // A prefix naming the current drive matches names without one.
      {{"X.C", "!A:X.C"}, {}},
      {{"*.C", "!A:*.*"}, {}},
      {{"X.C", "!B:X.C"}, {"X.C"}},
      {{"a:*.C", "!X.C"}, {"A:Y.C"}},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.args), c.result) << testing::PrintToString(c.args);
}

TEST_F(WildcardExpansion, DrivePrefixIsUpperCasedInTheArgument) {
  map_b({"x.c"});
  ArgList list({"b:*.c"});
  char* given = list.argv[1];
  ASSERT_EQ(Wildexp(&list.argc, &list.argv), 0);
  EXPECT_STREQ(given, "B:*.c");
  EXPECT_EQ(dos_current_drive(), 0);
}

TEST_F(WildcardExpansion, ComparesExclusionPrefixesWithTheSavedDrive) {
  files_on_a({"X.C"});
  map_b({"X.C", "Y.C"});
  dos_select_drive(1);
  ArgList list({"*.C", "A:*.C", "!B:Y.C", "!A:X.C"});
  ASSERT_EQ(Wildexp(&list.argc, &list.argv), 0);
  // B: is current, so "*.C" searches B: and B:Y.C names its Y.C.
  EXPECT_EQ(list.result(), (Names{"X.C"}));
  EXPECT_EQ(dos_current_drive(), 1);
}

TEST_F(WildcardExpansion, PatternsThatFindNothing) {
  files_on_a(SAMPLE);
  setenv("DOS_DRIVE_Q", b_.path().c_str(), 1);
  write_file(b_.file("ON_Q.TXT"), "");
  struct Case {
    Names args;
    Names result;
  } cases[] = {
      {{"Q:*.*"}, {}},  // beyond P: no search record, mapped or not
      {{"1:*.*"}, {}},  // no drive letter
      {{"c:*.*"}, {}},  // unmapped
      {{"*.XYZ"}, {}},
      {{"A B*"}, {}},  // a blank: no search record
      {{"*.H", "X.C", "1:*.*", "Y.C"}, {"X.C", "Y.C"}},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.args), c.result) << testing::PrintToString(c.args);
}

TEST_F(WildcardExpansion, DirectoryInPatternSearchesTheCurrentDirectory) {
  files_on_a({"AB.C", "X.H"});
  ASSERT_EQ(mkdir(a_.file("SUB").c_str(), 0700), 0);
  write_file(a_.file("SUB/S.C"), "");
  EXPECT_EQ(expand({"\\SUB\\*.C"}), (Names{"AB.C"}));
  EXPECT_EQ(expand({"b:\\SUB\\*.*"}), (Names{}));  // B: unmapped
}

TEST_F(WildcardExpansion, StarIgnoresTheRestOfItsField) {
  files_on_a({"X.C", "XAB.C", "XY.C", "XAY.D", "Y.C"});
  EXPECT_EQ(expand({"X*Y.C"}), (Names{"X.C", "XAB.C", "XY.C"}));
  EXPECT_EQ(expand({"X*Y.C"}), expand({"X*.C"}));
}

TEST_F(WildcardExpansion, LongNamePatternKeepsEightCharactersAndOneOfTheExtension) {
  files_on_a({"ABCDEFGH", "ABCDEFGH.C", "ABCDEFGH.CC", "ABCDEFG.C", "ABCDEFGI.C"});
  EXPECT_EQ(expand({"ABCDEFGHIJ.*"}), (Names{"ABCDEFGH", "ABCDEFGH.C"}));
}

TEST_F(WildcardExpansion, QuestionMarkPatternFindsOnlyWhatTheSearchSees) {
  files_on_a({"a.c", "Ab.c", "AB.C", "long_name.c", "x.cppp"});
  write_file(a_.file(".hidden.c"), "");
  ASSERT_EQ(mkdir(a_.file("dir.c").c_str(), 0700), 0);
  EXPECT_EQ(expand({"A?.C"}), (Names{"A.C", "AB.C"}));
  EXPECT_EQ(expand({"*.*"}), (Names{"A.C", "AB.C"}));
}

TEST_F(WildcardExpansion, FoundNamesKeepBytesAbove7F) {
  // With the top bit cleared, "\xC1.C" would come out as the other file's name.
  files_on_a({"A.C", "\xC1.C", "caf\xC3\xA9.txt"});
  EXPECT_EQ(expand({"*.*"}), (Names{"A.C", "CAF\xC3\xA9.TXT", "\xC1.C"}));
  EXPECT_EQ(expand({"CAF\xC3*.*"}), (Names{"CAF\xC3\xA9.TXT"}));
}

// Fills a directory with `count` files named F000 up.
void make_files(const TempDir& dir, int count) {
  for (int i = 0; i < count; ++i) {
    std::string number = std::to_string(i);
    write_file(dir.file("F" + std::string(3 - number.size(), '0') + number), "");
  }
}

TEST_F(WildcardExpansion, FoundNamesFillSlotsUpTo511) {
  make_files(a_.dir(), 511);
  ArgList list({"*", "PLAIN1", "PLAIN2"});
  ASSERT_EQ(Wildexp(&list.argc, &list.argv), 0);
  ASSERT_EQ(list.argc, 514);  // plain arguments still find slots after them
  EXPECT_STREQ(list.argv[1], "F000");
  EXPECT_STREQ(list.argv[511], "F510");
  EXPECT_STREQ(list.argv[512], "PLAIN1");
  EXPECT_STREQ(list.argv[513], "PLAIN2");
  EXPECT_EQ(list.argv[514], nullptr);
}

TEST_F(WildcardExpansion, The512thFoundNameFailsAndLeavesTheListAlone) {
  make_files(a_.dir(), 511);
  map_b({"ONE"});
  struct Case {
    Names args;
    int saved_drive;
  } cases[] = {
      {{"*", "B:*"}, 0},    // the 512th comes from the second pattern, on another drive
      {{"PLAIN", "*"}, 0},  // a plain argument took slot 1
      {{"A:*", "A:*"}, 1},  // the saved drive is selected again, not A:
  };
  for (const auto& c : cases) {
    dos_select_drive(c.saved_drive);
    ArgList list(c.args);
    char** given = list.argv;
    EXPECT_EQ(Wildexp(&list.argc, &list.argv), -1) << testing::PrintToString(c.args);
    EXPECT_EQ(list.argc, static_cast<int>(c.args.size()) + 1);
    EXPECT_EQ(list.argv, given);
    EXPECT_EQ(list.result(), c.args);
    EXPECT_EQ(dos_current_drive(), c.saved_drive);
  }
}

TEST_F(WildcardExpansion, ManyPlainArgumentsAndExclusionsHaveNoFixedLimit) {
  files_on_a({"X.C"});
  Names args;
  Names expected;
  for (int i = 0; i < 600; ++i) {
    args.push_back("P" + std::to_string(i));
    if (i % 2 == 0) expected.push_back(args.back());
  }
  for (int i = 1; i < 600; i += 2) args.push_back("!P" + std::to_string(i));
  EXPECT_EQ(expand(args), expected);
}

}  // namespace
