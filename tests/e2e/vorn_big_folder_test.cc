// vorn in a folder of many files: every name is looked up among them the
// DOS way, in one run, and each output lands on the entry DOS would take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

std::string numbered(const char* format, int i) {
  char name[32];
  std::snprintf(name, sizeof name, format, i);
  return name;
}

// The stored name of a squeezed file: the text after magic and checksum.
std::string stored_name(const std::string& squeezed) {
  if (squeezed.size() < 5 || squeezed.compare(0, 2, "\x76\xFF") != 0) return "(not squeezed)";
  return squeezed.substr(4, squeezed.find('\0', 4) - 4);
}

TEST(VornBigFolder, EveryNameFindsItsOwnEntryAmongMany) {
  constexpr int FILES = 600;
  TempDir dir;
  std::map<std::string, std::string> before;
  for (int i = 0; i < FILES; ++i) before[numbered("f%04d.txt", i)] = numbered("file %d\n", i);
  // Old outputs under other spellings, and a file that only looks like one.
  before["F0010.TQT"] = "old upper";
  before["f0020.tqt"] = "old lower";
  before["f0599.tqtx"] = "not an output";
  for (const auto& [name, bytes] : before) write_file(dir.file(name), bytes);

  // Found names (upper case) for the first hundred, the rest named as they are.
  std::vector<std::string> args = {"F00*.TXT"};
  for (int i = 100; i < FILES; ++i) args.push_back(numbered("f%04d.txt", i));
  RunOptions o;
  o.cwd = dir.path();
  RunResult r = run_program(vorn_path(), args, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");

  std::string progress;
  std::map<std::string, std::string> outputs;  // output entry -> input name it holds
  for (int i = 0; i < FILES; ++i) {
    std::string in = i < 100 ? numbered("F%04d.TXT", i) : numbered("f%04d.txt", i);
    std::string out = i < 100 ? numbered("F%04d.TQT", i) : numbered("f%04d.tQt", i);
    progress += "\nvorn: " + in + " -> " + out + ": reading, analyzing, squeezing, done.";
    outputs[i == 20 ? "f0020.tqt" : out] = in;
  }
  EXPECT_EQ(r.err, crlf(progress));

  std::vector<std::string> expected_names;
  for (const auto& entry : before)
    if (outputs.count(entry.first) == 0) expected_names.push_back(entry.first);
  for (const auto& entry : outputs) expected_names.push_back(entry.first);
  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(list_dir(dir.path()), expected_names);

  for (const auto& [name, bytes] : before) {
    if (outputs.count(name) == 0) {
      EXPECT_EQ(read_file(dir.file(name)), bytes) << name;
    }
  }
  for (const auto& [out, in] : outputs) EXPECT_EQ(stored_name(read_file(dir.file(out))), in) << out;

  RunResult listed = run_program(type_path(), {"f0020.tqt"}, o);
  EXPECT_EQ(listed.out, crlf("file 20\n"));
}

}  // namespace
