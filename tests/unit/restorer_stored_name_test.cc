// Which name a restored file gets from the name stored in the squeezed file.
#include <gtest/gtest.h>

#include <string>

#include "restorer/stored_name.h"

// Feeds stored names to restore_name and compares the verdict and the name it picks out. The part
// after the last slash or backslash is taken first, then one drive letter with its colon is
// dropped, and what remains is judged: dir/b:X gives X, and C:.. is refused as a dot name. A path
// that climbs, such as ../../etc/passwd, thus comes down to a plain passwd.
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
      {"a:b:c", NameVerdict::Usable, "b:c"},        // one drive prefix only
      {"1:x", NameVerdict::Usable, "1:x"},          // no drive letter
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
  };
  for (const Case& c : cases) {
    std::string_view name;
    EXPECT_EQ(restore_name(c.stored, name), c.verdict) << c.stored;
    // The name is compared for refused cases as well: x/.. must give .. beside its DotName
    // verdict.
    EXPECT_EQ(std::string(name), c.name) << c.stored;
  }
}

// Each control byte turns into one question mark and the printable rest of an escape sequence
// stays, so ESC followed by [2J reads ?[2J. Bytes above 0x7F, as in UTF-8 text, pass unchanged.
TEST(StoredName, MessagesShowControlBytesAsQuestionMarks) {
  EXPECT_EQ(shown_name("a\x1B[2Jb\x7F\n"), "a?[2Jb??");
  EXPECT_EQ(shown_name("caf\xC3\xA9"), "caf\xC3\xA9");
}
