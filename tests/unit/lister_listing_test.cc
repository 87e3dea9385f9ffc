// The open step, the plain listing and read errors, run in-process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "format/squeezed_format.h"
#include "lister_capture.h"
#include "lister_squeezed_builder.h"

using namespace lister_test;

TEST(ListPlain, CopiesEveryByteAndTranslatesOnlyLineFeeds) {
  TempDir dir;
  static const char bytes[] =
      "one\r\ntwo\x1A"
      "after\0zero\n";
  static const char listed[] =
      "one\r\r\ntwo\x1A"
      "after\0zero\r\n";
  Listing r = list_bytes(dir, "p.txt", std::string(bytes, sizeof bytes - 1));
  EXPECT_EQ(r.result, ListResult::LIST_PLAIN);
  EXPECT_EQ(hex(r.out), hex(std::string(listed, sizeof listed - 1)));
  EXPECT_EQ(r.err, "");
}

TEST(ListPlain, FileLongerThanOneBufferStartingLikeASqueezedFile) {
  // Magic and a stored name without NUL: read past nothing, listed from byte 0.
  std::string bytes = unhex("76 FF 00 00");
  for (int i = 0; bytes.size() < 200000; ++i) bytes += static_cast<char>('A' + i % 26);
  TempDir dir;
  Listing r = list_bytes(dir, "big.txt", bytes);
  EXPECT_EQ(r.result, ListResult::LIST_PLAIN);
  EXPECT_TRUE(r.out == bytes) << "listing differs";
}

TEST(OpenForListing, MissingFileAndDirectoryCannotBeOpened) {
  TempDir dir;
  for (const std::string& path : {dir.file("absent.txt"), dir.path()}) {
    Listing r = list_path(dir, path);
    EXPECT_EQ(r.result, ListResult::FAILED);
    EXPECT_EQ(r.err, crlf("Can't open " + path + "\n"));
    EXPECT_EQ(r.out, "");
  }
}

TEST(OpenForListing, LongNameIsShownWhole) {
  TempDir dir;
  const std::string path = dir.file(std::string(200, 'n'));
  write_file(path, lister_test::SqueezedBuilder().magic().checksum(0).name("N").node_count(300).bytes());
  CapturedStreams streams(dir);
  ASSERT_EQ(open_for_listing(path.c_str()), ListResult::LIST_SQUEEZE_FIRST);
  EXPECT_EQ(list_squeezed(current_input(), path.c_str()), ListResult::FAILED);
  streams.stop();
  EXPECT_EQ(streams.err(), crlf(path + " has invalid decode tree size\n"));
}

namespace {

// Opens `path` for listing, takes its first buffer in hand and then swaps a
// directory in under the descriptor, so the next read of the file fails.
// The size seen at the open is forgotten, so that a small file too is read
// again to find its end, as one of unknown size is.
void open_with_failing_reads(const TempDir& dir, const std::string& path) {
  ASSERT_EQ(open_for_listing(path.c_str()), ListResult::LIST_SQUEEZE_FIRST);
  InFile& in = current_input();
  in.size_at_open = -1;
  ASSERT_NE(in_get(in), END_OF_INPUT);
  ASSERT_TRUE(in_rewind(in));
  int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  ASSERT_GE(dup2(directory, in_handle(in)), 0);
  close(directory);
}

}  // namespace

TEST(ReadErrors, PlainListingReportsCantReadAfterWhatWasRead) {
  TempDir dir;
  const std::string path = dir.file("p.txt");
  write_file(path, "abc\n");
  CapturedStreams streams(dir);
  open_with_failing_reads(dir, path);
  EXPECT_EQ(list_squeezed(current_input(), path.c_str()), ListResult::LIST_PLAIN);
  EXPECT_EQ(list_plain(), ListResult::FAILED);
  EXPECT_EQ(in_handle(current_input()), -1);
  streams.stop();
  EXPECT_EQ(streams.out(), crlf("abc\n"));
  EXPECT_EQ(streams.err(), crlf("Can't read " + path + "\n"));
}

TEST(ReadErrors, SqueezedListingReportsCantRead) {
  // A code stream cut before EOF_SYMBOL, so decoding asks for more bytes.
  const ChainTree tree{{'a', 'b', EOF_SYMBOL}};
  TempDir dir;
  const std::string path = dir.file("s.tqt");
  write_file(path, squeezed_chain_file("S.TXT", tree, {'a', 'b', 'a', 'a', 'b', 'a'}, false));
  CapturedStreams streams(dir);
  open_with_failing_reads(dir, path);
  EXPECT_EQ(list_squeezed(current_input(), path.c_str()), ListResult::FAILED);
  EXPECT_EQ(in_handle(current_input()), -1);
  streams.stop();
  EXPECT_EQ(streams.out(), "abaaba");
  EXPECT_EQ(streams.err(), crlf("\n" + path + " -> S.TXT\n\nCan't read " + path + "\n"));
}
