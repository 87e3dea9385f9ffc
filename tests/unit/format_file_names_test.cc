// Which name a restored file gets from the name stored in the squeezed file,
// and how messages show names.
#include <gtest/gtest.h>

#include <string>

#include "format/file_names.h"
#include "tests/support/test_support.h"

TEST(StoredName, OnlyTheLastPartIsUsedAndUnsafeNamesAreRefused) {
  struct Case {
    std::string stored;
    NameVerdict verdict;
    std::string name;
  } cases[] = {
      {"REPORT.TXT", NameVerdict::Usable, "REPORT.TXT"},
      {"report.txt", NameVerdict::Usable, "report.txt"},  // case kept
      {".profile", NameVerdict::Usable, ".profile"},
      {"caf\xC3\xA9.txt", NameVerdict::Usable, "caf\xC3\xA9.txt"},
      {"../../etc/passwd", NameVerdict::Usable, "passwd"},
      {"/etc/passwd", NameVerdict::Usable, "passwd"},
      {"C:\\DOS\\COMMAND.COM", NameVerdict::Usable, "COMMAND.COM"},
      {"b:NOTES.TXT", NameVerdict::Usable, "NOTES.TXT"},
      {"dir/b:X", NameVerdict::Usable, "X"},
      {"a:b:c", NameVerdict::Usable, "b:c"},  // one drive prefix only
      {"1:x", NameVerdict::Usable, "1:x"},    // no drive letter
      {"", NameVerdict::Empty, ""},
      {"dir/", NameVerdict::Empty, ""},
      {"C:", NameVerdict::Empty, ""},
      {"C:\\", NameVerdict::Empty, ""},
      {".", NameVerdict::DotName, "."},
      {"..", NameVerdict::DotName, ".."},
      {"x/..", NameVerdict::DotName, ".."},
      {"a\\..", NameVerdict::DotName, ".."},
      {"C:..", NameVerdict::DotName, ".."},
      {"...", NameVerdict::Usable, "..."},
      {"bad\nname", NameVerdict::ControlBytes, "bad\nname"},
      {"esc\x1B[2J", NameVerdict::ControlBytes, "esc\x1B[2J"},
      {"del\x7F", NameVerdict::ControlBytes, "del\x7F"},
      {"tab\there", NameVerdict::ControlBytes, "tab\there"},
      {"ctl\x01/ok", NameVerdict::Usable, "ok"},  // only the part used counts
      // Not UTF-8: code page 437, each high byte its character in UTF-8.
      {"CAF\x90.TXT", NameVerdict::Usable, "CAF\xC3\x89.TXT"},
      {"\x9B\xE1\xFF", NameVerdict::Usable, "\xC2\xA2\xC3\x9F\xC2\xA0"},  // a raw 0x9B is no CSI
      {"\xC3", NameVerdict::Usable, "\xE2\x94\x9C"},                      // a sequence cut short
      {"\xC0\xAF", NameVerdict::Usable, "\xE2\x94\x94\xC2\xBB"},          // an overlong '/'
      {"D:\\\xB0\xB1.TXT", NameVerdict::Usable, "\xE2\x96\x91\xE2\x96\x92.TXT"},
      // UTF-8 as it stands, but its C1 controls are control characters too.
      {"csi\xC2\x9B"
       "2J",
       NameVerdict::ControlBytes,
       "csi\xC2\x9B"
       "2J"},
      {"nel\xC2\x85", NameVerdict::ControlBytes, "nel\xC2\x85"},
      {"nbsp\xC2\xA0", NameVerdict::Usable, "nbsp\xC2\xA0"},
  };
  for (const Case& c : cases) {
    std::string name;
    EXPECT_EQ(restore_name(c.stored, name), c.verdict) << c.stored;
    EXPECT_EQ(std::string(name), c.name) << c.stored;
  }
}

TEST(StoredName, MessagesShowControlBytesAsQuestionMarks) {
  EXPECT_EQ(shown_name("a\x1B[2Jb\x7F\n"), "a?[2Jb??");
  EXPECT_EQ(shown_name("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(shown_name("csi\xC2\x9B"
                       "2J"),
            "csi?2J");
  EXPECT_EQ(shown_name("CAF\x90\x1B"), "CAF\xC3\x89?");
}

// type shows a stored name's bytes as they are, but for its control
// characters: raw C1 bytes too, where they lead no UTF-8 sequence.
TEST(StoredName, ShownTextKeepsBytesButControls) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"\x9B[2J", "?[2J"},                               // a raw CSI
      {"\xC2\x9B[2J", "?[2J"},                           // the same in UTF-8
      {"\x85\x1B", "??"},                                // raw NEL, ESC
      {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},  // characters stay whole
      {"\xE2\x82", "\xE2?"},                             // cut short: the lead byte stays, the lone 0x82 is a C1 byte
      {"\xFF\xA0\xC3", "\xFF\xA0\xC3"},                  // bytes of no control character
      {"\xC2", "\xC2"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(shown_text(c.text)), hex(c.shown)) << hex(c.text);
}
