#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/in_file.h"
#include "tests/support/test_support.h"

namespace {

InFile g_in;

// Puts a directory under the open descriptor, so that any further read of
// the file fails.
void fail_further_reads(const TempDir& dir, const InFile& in) {
  const int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  ASSERT_GE(dup2(directory, in_handle(in)), 0);
  close(directory);
}

}  // namespace

// A file that the first read gives whole, as large as its open saw it, is at
// its end without reading again; one that grew after its open is read on
// until a read shows the end.
TEST(InFile, FirstReadOfTheWholeFileNeedsNoFurtherRead) {
  struct Case {
    const char* what;
    std::size_t size;
    std::size_t grown_after_open;
    bool whole_in_hand;
  } const cases[] = {
      {"one byte", 1, 0, true},
      {"a few lines", 300, 0, true},
      {"exactly one buffer", IN_BUFFER_SIZE, 0, true},
      {"grown after the open", 300, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("f.txt");
    write_file(path, std::string(c.size, 'x'));
    ASSERT_TRUE(in_open(g_in, path.c_str(), NameRules::Lister));
    EXPECT_EQ(in_size(g_in), static_cast<long long>(c.size));
    if (c.grown_after_open) write_file(path, std::string(c.size + c.grown_after_open, 'x'));

    const unsigned char* data = nullptr;
    EXPECT_EQ(in_take_block(g_in, &data), c.size + c.grown_after_open);
    fail_further_reads(dir, g_in);
    EXPECT_EQ(in_take_block(g_in, &data), 0u);
    EXPECT_EQ(g_in.error, !c.whole_in_hand);
    EXPECT_EQ(in_holds_whole_file(g_in), c.whole_in_hand);
    in_close(g_in);
  }
}
