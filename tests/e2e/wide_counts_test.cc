// The 16-bit quantities on inputs large enough to wrap them: the header's
// checksum is the byte sum modulo 65536, and symbols that occur more than
// 65535 times (where the counts stop) still round-trip through vorn and type.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/test_support.h"

namespace {

std::string repeated(const std::string& piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// 'e' 200000 times, never twice in a row, between 40 other letters.
std::string skewed_text() {
  std::string s;
  for (int i = 0; i < 200000; ++i) {
    s += 'e';
    s += static_cast<char>('A' + i % 40);
  }
  return s;
}

TEST(WideCounts, ChecksumWrapsAndFrequentSymbolsRoundTrip) {
  struct Case {
    const char* name;
    std::string contents;
    std::uint16_t checksum;  // the byte sum modulo 65536, worked out by hand
  } cases[] = {
      {"FF.DAT", std::string(1048576, '\xFF'), 0},          // 255 x 2^20 = 4080 x 65536
      {"FF7.DAT", std::string(1048576 + 7, '\xFF'), 1785},  // + 7 x 255
      {"ONES.DAT", std::string(65537, '\x01'), 1},          // one carry past 65535
      {"MARKS.DAT", std::string(100000, '\x90'), 47616},    // 14400000 - 219 x 65536
      {"AB.DAT", repeated("ab", 100000) + "z", 35930},      // 19500122 - 297 x 65536
      {"SKEW.DAT", skewed_text(), 6624},                    // 20200000 + 16900000 - 566 x 65536
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file(c.name), c.contents);
    RunOptions o;
    o.cwd = dir.path();
    RunResult squeeze = run_program(vorn_path(), {c.name}, o);
    std::string out_name = std::string(c.name);
    out_name[out_name.size() - 2] = 'Q';
    EXPECT_EQ(squeeze.status, 0);
    EXPECT_EQ(squeeze.err,
              crlf("\nvorn: " + std::string(c.name) + " -> " + out_name + ": reading, analyzing, squeezing, done."));
    std::string squeezed = read_file(dir.file(out_name));
    ASSERT_GE(squeezed.size(), 4u);
    EXPECT_EQ(hex(squeezed.substr(2, 2)),
              hex(std::string{static_cast<char>(c.checksum & 0xFF), static_cast<char>(c.checksum >> 8)}));

    RunResult list = run_program(type_path(), {out_name}, o);
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(list.out == crlf(c.contents)) << "listing of " << list.out.size() << " bytes differs";
  }
}

}  // namespace
