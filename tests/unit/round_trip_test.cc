// Squeezed files from the engine, listed back by the lister's own reader:
// the restored bytes must equal the input. Inputs are made here or taken
// from files found on the machine, never stored with the tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "lister/listing.h"
#include "lister/squeezed_reader.h"
#include "lister_capture.h"
#include "platform/process/process.h"
#include "tests/unit/engine_support.h"

namespace {

class RoundTripTest : public EngineTest {
 protected:
  void TearDown() override {
    out_attach(standard_output(), 1);
    EngineTest::TearDown();
  }

  // Squeezes the bytes into a complete squeezed file, the way the driver does.
  std::string squeeze(const std::string& bytes) {
    static OutStream out;
    const std::string path = dir_.file("X.TQT");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    out_attach(out, fd);

    open_input(dir_, bytes, "X.TXT");
    first_pass(engine_input());
    reopen_input(dir_, "X.TXT");
    write_header(out, "X.TXT");
    EXPECT_EQ(second_pass(engine_input(), out), CodingResult::Done);
    in_close(engine_input());
    EXPECT_FALSE(packer_met_uncoded_symbol());
    write_stamp_trailer(out, {EXAMPLE_DATE, EXAMPLE_TIME});
    EXPECT_TRUE(out_flush(out));
    close(fd);
    return path;
  }

  // Lists a file through the lister and answers what reached standard output,
  // with the CR that the text stream puts before every LF taken out again.
  std::string list(const std::string& path) {
    lister_test::CapturedStreams streams(dir_);
    EXPECT_EQ(open_for_listing(path.c_str()), ListResult::LIST_SQUEEZE_FIRST);
    EXPECT_EQ(list_squeezed(current_input(), path.c_str()), ListResult::LISTED);
    streams.stop();
    EXPECT_EQ(streams.err(), crlf("\n" + path + " -> X.TXT\n\n"));
    return undo_crlf(streams.out());
  }

  static std::string undo_crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += text[i];
    }
    return out;
  }

  // True when the bytes come back unchanged; a failure names the first difference.
  ::testing::AssertionResult round_trips(const std::string& bytes) {
    std::string restored = list(squeeze(bytes));
    if (restored == bytes) return ::testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < restored.size() && i < bytes.size() && restored[i] == bytes[i]) ++i;
    return ::testing::AssertionFailure() << bytes.size() << " bytes in, " << restored.size()
                                         << " out, first difference at " << i;
  }
};

TEST_F(RoundTripTest, EmptyFile) { EXPECT_TRUE(round_trips("")); }

TEST_F(RoundTripTest, EveryByteValue) {
  std::string once, thrice, pairs;
  for (int b = 0; b < 256; ++b) {
    once += static_cast<char>(b);
    thrice += std::string(3, static_cast<char>(b));
    pairs += std::string(2, static_cast<char>(b));
  }
  EXPECT_TRUE(round_trips(once));
  EXPECT_TRUE(round_trips(thrice));
  EXPECT_TRUE(round_trips(pairs + once));
  for (int b = 0; b < 256; ++b) EXPECT_TRUE(round_trips(std::string(1, static_cast<char>(b)))) << b;
}

TEST_F(RoundTripTest, RunsOfEveryLength) {
  for (int n = 1; n <= 600; ++n) {
    EXPECT_TRUE(round_trips(std::string(static_cast<std::size_t>(n), 'A'))) << n;
    EXPECT_TRUE(round_trips("x" + std::string(static_cast<std::size_t>(n), '\0') + "y")) << n;
  }
  // All lengths in one file, each run against a different byte.
  std::string all;
  for (int n = 1; n <= 600; ++n) all += std::string(static_cast<std::size_t>(n), static_cast<char>(n % 2 ? 'a' : 'b'));
  EXPECT_TRUE(round_trips(all));
}

TEST_F(RoundTripTest, InputsFullOfRepeatMarks) {
  EXPECT_TRUE(round_trips(std::string(1000, '\x90')));
  std::string mixed;
  for (int n = 1; n <= 300; ++n) {
    mixed += std::string(static_cast<std::size_t>(n % 7), '\x90');
    mixed += std::string(static_cast<std::size_t>(n), 'Q');
    mixed += '\x90';
    mixed += std::string(static_cast<std::size_t>(n % 5), '\0');
  }
  EXPECT_TRUE(round_trips(mixed));
  EXPECT_TRUE(round_trips(unhex("90 90 41 41 41 90 00 90 03")));
}

TEST_F(RoundTripTest, RandomData) {
  std::mt19937 random(7);
  std::string uniform(1 << 20, '\0');
  for (char& c : uniform) c = static_cast<char>(random() & 0xFF);
  EXPECT_TRUE(round_trips(uniform));

  // Skewed, with runs and line ends: long and short codes, rescaling.
  std::string skewed;
  std::geometric_distribution<int> symbol(0.08), run(0.3);
  while (skewed.size() < (1u << 20)) {
    skewed += std::string(static_cast<std::size_t>(1 + run(random)), static_cast<char>(symbol(random) & 0xFF));
  }
  EXPECT_TRUE(round_trips(skewed));

  // Counts large enough to scale: one byte far more common than the rest.
  std::string common;
  for (int i = 0; i < 200000; ++i) {
    common += 'e';
    common += static_cast<char>(i % 9 == 0 ? random() & 0xFF : 't');
  }
  EXPECT_TRUE(round_trips(common));
}

// The regular files of a folder, one after another, up to a limit.
std::string files_of(const std::string& folder, std::size_t limit) {
  std::string all;
  for (const std::string& name : list_dir(folder)) {
    if (all.size() >= limit) break;
    all += read_file(folder + "/" + name);  // a folder reads as nothing
  }
  if (all.size() > limit) all.resize(limit);
  return all;
}

// Text and binaries of the machine, a few MB in all, whatever is there.
TEST_F(RoundTripTest, FilesFoundOnTheMachine) {
  struct Sample {
    const char* what;
    std::string bytes;
  } samples[] = {
      {"/usr/share/common-licenses", files_of("/usr/share/common-licenses", 1u << 20)},
      {"/usr/include", files_of("/usr/include", 2u << 20)},
      {"/usr/bin/ls", read_file("/usr/bin/ls")},
      {"/usr/lib/x86_64-linux-gnu/libc.so.6", read_file("/usr/lib/x86_64-linux-gnu/libc.so.6")},
  };
  std::size_t total = 0;
  for (const Sample& sample : samples) {
    if (sample.bytes.empty()) continue;
    total += sample.bytes.size();
    EXPECT_TRUE(round_trips(sample.bytes)) << sample.what;
  }
  if (total == 0) GTEST_SKIP() << "no sample files on this machine";
}

}  // namespace
