#include <gtest/gtest.h>

#include <string>

#include "platform/dos/drives.h"
#include "squeezer/wildcards.h"

namespace {

std::string starfill(std::string arg, std::string* arg_after = nullptr) {
  ExpandedPattern out;
  out.fill('#');
  Starfill(out, arg.data());
  if (arg_after) *arg_after = arg;
  return out.data();
}

// The drive code and the 11 name bytes of an FCB, or "none".
std::string fcbmake(const std::string& pattern) {
  Fcb fcb;
  if (!Fcbmake(pattern.c_str(), fcb)) return "none";
  for (int i = 12; i < FCB_SIZE; ++i)
    if (fcb[i] != 0) return "byte " + std::to_string(i) + " not zero";
  return std::to_string(fcb[0]) + " " + std::string(reinterpret_cast<char*>(&fcb[1]), 11);
}

std::string fcbname(const std::string& entry11) {
  unsigned char entry[12];
  entry[0] = 1;
  for (int i = 0; i < 11; ++i) entry[1 + i] = static_cast<unsigned char>(entry11[i]);
  EntryText out;
  char* text = Fcbname(out, entry);
  EXPECT_EQ(text, out.data());
  return text;
}

TEST(Starfill, FillsEachFieldToItsEnd) {
  struct Case {
    const char* arg;
    const char* pattern;
  } cases[] = {
      {"*.*", "????????.???"},
      {"b:X*.C", "B:X???????.C"},
      {"b:x*.c", "B:x???????.c"},        // only the drive letter changes case
      {"ABCDEFGHIJ.*", "ABCDEFGHIJ.?"},  // the field end is 12 after the dot, however long the name
      {"X*Y.C", "X???????Y.C"},          // characters after the fill stay
      {"*", "????????"},
      {"A*", "A???????"},
      {"ABCDEFGH*", "ABCDEFGH"},  // already at the field end: dropped
      {"*.C*", "????????.C??"},
      {"a:*", "A:????????"},
      {"1:*.*", "1:????????.???"},     // not a letter: kept as it is
      {"\\SUB\\*.C", "\\SUB\\???.C"},  // a directory counts in the positions
      {"?X.C", "?X.C"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(starfill(c.arg), c.pattern) << c.arg;
}

TEST(Starfill, CutsAt15Characters) {
  struct Case {
    const char* arg;
    const char* pattern;
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNO"},
      {"*.*.*", "????????.???.??"},
      {"b:*.*.*", "B:????????.???."},
      {"*.*.*.*.*.*", "????????.???.??"},
      {"b:ABCDEFGHIJKL.*", "B:ABCDEFGHIJKL."},
  };
  for (const auto& c : cases) {
    std::string pattern = starfill(c.arg);
    EXPECT_EQ(pattern, c.pattern) << c.arg;
    EXPECT_LE(pattern.size(), 15u);
  }
}

TEST(Starfill, UpperCasesTheDriveLetterInTheArgument) {
  std::string after;
  starfill("b:x*.c", &after);
  EXPECT_EQ(after, "B:x*.c");
  starfill("x*.c", &after);
  EXPECT_EQ(after, "x*.c");
  starfill("1:*", &after);
  EXPECT_EQ(after, "1:*");
}

TEST(Fcbmake, DriveLettersAToPOnly) {
  struct Case {
    const char* pattern;
    const char* fcb;
  } cases[] = {
      {"A:X", "1 X          "},  {"a:X", "1 X          "}, {"B:X", "2 X          "}, {"p:X", "16 X          "},
      {"P:X", "16 X          "}, {"Q:X", "none"},          {"z:X", "none"},          {"1:X", "none"},
      {"@:X", "none"},           {"[:X", "none"},          {"`:X", "none"},          {":X", "1 :X         "},
  };
  for (const auto& c : cases) EXPECT_EQ(fcbmake(c.pattern), c.fcb) << c.pattern;
}

TEST(Fcbmake, WithoutPrefixTakesTheCurrentDrive) {
  EXPECT_EQ(fcbmake("X"), "1 X          ");
  setenv("DOS_DRIVE_C", "/", 1);
  dos_select_drive(2);
  EXPECT_EQ(fcbmake("X"), "3 X          ");
  dos_select_drive(0);
  unsetenv("DOS_DRIVE_C");
}

TEST(Fcbmake, FillsNameAndExtensionFields) {
  struct Case {
    const char* pattern;
    const char* fcb;
  } cases[] = {
      {"x", "1 X          "},
      {"abc.d", "1 ABC     D  "},
      {"ABCDEFGHIJ.KLMN", "1 ABCDEFGHKLM"},  // each field keeps its width
      {"????????.???", "1 ???????????"},
      {"A.B.C", "1 A       B  "},        // a second dot ends the extension
      {"A.B.C D\x01", "1 A       B  "},  // and what follows it is not read
      {".C", "1         C  "},
      {"A.", "1 A          "},
      {"", "1            "},
      {"\\SUB\\X.C", "1 X       C  "},  // only the part after the last backslash
      {"b:\\A\\B\\x?.c", "2 X?      C  "},
      {"\xC9T\xC9.\xE9", "1 \xC9T\xC9     \xE9  "},  // bytes above 7Fh kept, as the directory shows them
  };
  for (const auto& c : cases) EXPECT_EQ(fcbmake(c.pattern), c.fcb) << c.pattern;
}

TEST(Fcbmake, BlankOrControlCharacterGivesNoRecord) {
  for (const char* pattern : {"A B", " A", "A\tB", "A\x01", "A.B C", "A.\x1F", "b:A B", "\\A B.C"})
    EXPECT_EQ(fcbmake(pattern), "none") << pattern;
  // 21h and above, DEL included, are stored.
  EXPECT_EQ(fcbmake("!\x7F"),
            "1 !\x7F"
            "         ");
}

TEST(Fcbmake, DirectoryTextUpTo67Characters) {
  const std::string eight = "ABCDEFGH\\";  // 9 characters of directory text
  std::string seven_dirs;
  for (int i = 0; i < 7; ++i) seven_dirs += eight;  // "A:" + 63 = 65
  struct Case {
    std::string pattern;
    const char* fcb;
  } cases[] = {
      {"A:" + seven_dirs + "X\\F.C", "1 F       C  "},  // 67
      {"A:" + seven_dirs + "XY\\F.C", "none"},          // 68
      {seven_dirs + "X\\F.C", "1 F       C  "},         // the current drive counts as "A:"
      {seven_dirs + "XY\\F.C", "none"},
      // Components count with their first 8 characters only.
      {"A:" + std::string(7, 'L') + std::string(100, 'M') + "\\" + seven_dirs.substr(9) + "X\\F", "1 F          "},
      {"\\\\\\", "1            "},
  };
  for (const auto& c : cases) EXPECT_EQ(fcbmake(c.pattern), c.fcb) << c.pattern;
}

TEST(Fcbname, NameThenDotAndExtension) {
  struct Case {
    const char* entry;
    const char* text;
  } cases[] = {
      {"README  TXT", "README.TXT"},
      {"X          ", "X"},
      {"ABCDEFGHIJK", "ABCDEFGH.IJK"},
      {"A       B C", "A.B"},  // each field ends at its first blank
      {"A B     C  ", "A.C"},
      {"A        BC", "A"},  // no extension when its first byte is blank
      {"X-1     C  ", "X-1.C"},
      {"\xC9T\xC9     TXT", "\xC9T\xC9.TXT"},  // kept, so the name still names the file
  };
  for (const auto& c : cases) EXPECT_EQ(fcbname(c.entry), c.text) << c.entry;
}

TEST(Wildmatch, MatchesNamesAgainstExclusions) {
  struct Case {
    const char* pattern;
    const char* name;
    int drive;
    int match;
  } cases[] = {
      // Exact text, case included.
      {"X.C", "X.C", 0, 1},
      {"x.c", "X.C", 0, 0},
      {"X.C", "X.CC", 0, 0},
      {"X.CC", "X.C", 0, 0},
      {"*.c", "X.C", 0, 0},
      {"*.c", "x.c", 0, 1},
      // '?' takes one character, never '.' nor the end.
      {"A?.C", "A.C", 0, 0},
      {"A?.C", "AB.C", 0, 1},
      {"X?", "X", 0, 0},
      {"?", "", 0, 0},
      {"???", "A.C", 0, 0},
      {"?.?", "A.C", 0, 1},
      // '*' takes the rest of a field and its dot.
      {"*", "X", 0, 1},
      {"*", "X.C", 0, 0},
      {"*", "-", 0, 1},
      {"*.*", "X", 0, 1},
      {"*.*", "X.C", 0, 1},
      {"*.C", "ABC.C", 0, 1},
      {"*C", "X.C", 0, 0},
      {"*.", "X.C", 0, 0},
      {"X.*", "X", 0, 0},
      {"X*Y.C", "XAB.C", 0, 1},
      {"X*Y.C", "XAB.D", 0, 0},
      {"X*", "Y", 0, 0},
      // A prefix on one side names the drive, in upper case.
      {"X.C", "B:X.C", 0, 0},
      {"*.*", "B:X.C", 0, 0},
      {"*", "B:X", 0, 0},
      {"X.C", "B:X.C", 1, 1},
      {"*", "A:X", 0, 1},
      {"X.C", "b:X.C", 1, 0},
      {"A:X.C", "X.C", 0, 1},
      {"A:X.C", "X.C", 1, 0},
      {"B:X.C", "X.C", 1, 1},
      {"a:X.C", "X.C", 0, 0},
      {"A:*", "X", 0, 1},
      // Prefixes on both sides are plain text.
      {"B:X.C", "B:X.C", 0, 1},
      {"b:X.C", "B:X.C", 1, 0},
      {"?:X.C", "B:X.C", 0, 1},
      {"A:X.C", "B:X.C", 0, 0},
      // An empty pattern matches only an empty name.
      {"", "", 0, 1},
      {"", "X", 0, 0},
      {"", "A:", 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Wildmatch(c.pattern, c.name, c.drive), c.match)
        << "pattern " << c.pattern << " name " << c.name << " drive " << c.drive;
}

TEST(Wildtest, ExpandsWildcardsUnlessQuoted) {
  struct Case {
    const char* arg;
    int expand;
  } cases[] = {
      {"*.C", 1}, {"A?", 1}, {"b:*", 1}, {"X'*", 1}, {"!*.C", 1}, {"'*.C", 0}, {"'", 0}, {"X.C", 0}, {"", 0}, {"-", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Wildtest(c.arg), c.expand) << c.arg;
}

}  // namespace
