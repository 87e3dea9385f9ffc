#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "format/squeezed_words.h"
#include "platform/output/output_file.h"
#include "tests/support/shared_squeeze.h"
#include "tests/unit/engine_support.h"

namespace {

using CodeWriterTest = EngineTest;

// The trailer of the examples, written the way the driver writes it.
std::string example_trailer() {
  OutStream& out = collecting_stream();
  out_attach(out, -1);
  write_stamp_trailer(out, {EXAMPLE_DATE, EXAMPLE_TIME});
  return collected(out);
}

TEST_F(CodeWriterTest, WordsGoLowByteFirst) {
  OutStream& out = collecting_stream();
  out_attach(out, -1);
  put_squeezed_word(out, 0x1234);
  put_squeezed_word(out, MAGIC_SQUEEZED);
  put_squeezed_byte(out, 0xAB);
  EXPECT_EQ(hex(collected(out)), "34 12 76 FF AB");
  EXPECT_EQ(hex(example_trailer()), "77 FF 21 0A 00 60 98 69");
}

// Whole squeezed files: header and code stream from the engine, then the
// trailer of the examples.
TEST_F(CodeWriterTest, ExampleFilesComeOutByteForByte) {
  // Each stored example (tests/golden/examples) is the header, the code
  // stream of this many bytes, then the trailer.
  struct Case {
    const char* name;
    std::size_t stream_size;
  } cases[] = {{"E", 0}, {"A", 1}, {"B", 1}, {"C", 1}};
  for (const Case& c : cases) {
    const std::string name = std::string(c.name) + ".TXT";
    const std::string squeezed = golden_file("examples/" + std::string(c.name) + ".TQT");
    ASSERT_GE(squeezed.size(), c.stream_size + 8) << name;
    const std::size_t header_size = squeezed.size() - c.stream_size - 8;
    EngineRun r = run_engine(dir_, golden_file("examples/" + name), name.c_str());
    EXPECT_EQ(hex(r.header), hex(squeezed.substr(0, header_size))) << name;
    EXPECT_EQ(hex(r.stream), hex(squeezed.substr(header_size, c.stream_size))) << name;
    EXPECT_EQ(hex(r.header + r.stream + example_trailer()), hex(squeezed)) << name;
    EXPECT_FALSE(r.uncoded) << name;
  }
}

// The engine stores the name it is given: dropping a drive prefix is vorn's
// command line's choice (the library stores a caller's name whole).
TEST_F(CodeWriterTest, HeaderStoresTheNameAsGiven) {
  for (const char* name : {"B:FOO.C", "FOO.C", "b:x", "1:X", "B:", "", "X"}) {
    EngineRun r = run_engine(dir_, "", name);
    EXPECT_EQ(r.header, unhex("76 FF 00 00") + std::string(name) + std::string(1, '\0') + unhex("00 00")) << name;
  }
}

// The reference packer gives the engine's code stream and then rests at its
// end: END_OF_INPUT at every further call, nothing more until it is reset.
TEST_F(CodeWriterTest, EndRepeatsAfterTheLastByte) {
  for (const std::string& input : {std::string(), unhex("41"), unhex("41 41 41 41"), std::string("hello, world\n")}) {
    EngineRun r = run_engine(dir_, input, "X");
    EXPECT_EQ(hex(model_code_stream(dir_, input)), hex(r.stream));
    reopen_input(dir_, "model");
    reset_run_coder();
    std::string again;
    for (int b; (b = next_packed_byte(engine_input())) != END_OF_INPUT;) again += static_cast<char>(b);
    EXPECT_EQ(again.size(), 0u) << "the packer rests at its end until reset";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(next_packed_byte(engine_input()), END_OF_INPUT);
    EXPECT_EQ(r.stream.empty(), input.empty());
  }
}

// The packer's bytes against the codes sent one bit at a time: every code
// from its bit 0, without gaps, the last byte padded with zero bits.
TEST_F(CodeWriterTest, StreamIsTheCodesBitByBit) {
  std::string input;
  std::uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245u + 12345u;
    // Skewed bytes, so that codes of many lengths occur, with some runs.
    int r = static_cast<int>((x >> 16) % 1000);
    input += static_cast<char>(r < 500 ? 'e' : r < 800 ? 'a' + r % 7 : r % 256);
  }
  EngineRun r = run_engine(dir_, input, "X");
  std::string expected;
  int bit = 0;
  unsigned byte = 0;
  auto send = [&](int symbol) {
    for (int i = 0; i < code_length[symbol]; ++i) {
      byte |= ((code_bits[symbol] >> i) & 1u) << bit;
      if (++bit == 8) {
        expected += static_cast<char>(byte);
        bit = 0;
        byte = 0;
      }
    }
  };
  for (int s : pre_coded(dir_, input)) send(s);
  send(EOF_SYMBOL);
  if (bit > 0) expected += static_cast<char>(byte);
  EXPECT_EQ(r.stream, expected);
  int longest = 0;
  for (int s = 0; s < SYMBOL_COUNT; ++s) longest = std::max<int>(longest, code_length[s]);
  EXPECT_GE(longest, 9);
}

// Across the input's buffer ends the code stream is the reference model's:
// runs, pairs and rows of 0x90 that straddle every buffer end, a run cut at
// 255 on one, and literals between.
TEST_F(CodeWriterTest, StreamAcrossBufferEndsIsTheModels) {
  std::string input;
  const std::string straddlers[] = {
      std::string(1000, 'r'), std::string(600, '\x90'), "pp", "qqq", "uuuu", std::string(255 + 3, 's'), "\x90"};
  for (int block = 1; block <= 7; ++block) {
    const std::string& straddler = straddlers[block - 1];
    while (input.size() < block * IN_BUFFER_SIZE - straddler.size() / 2) input += "text, with some words\n";
    input.resize(block * IN_BUFFER_SIZE - straddler.size() / 2);
    input += straddler;
  }
  input += "the end";
  EngineRun r = run_engine(dir_, input, "X");
  const std::string model = model_code_stream(dir_, input);
  EXPECT_EQ(r.result, CodingResult::Done);
  EXPECT_TRUE(r.stream == model) << r.stream.size() << " bytes against the model's " << model.size();
}

// The packer's two loops, three codes per store or three lookups of two
// codes each, run the test body in turn; the default is put back after.
template <class Body>
void in_every_packing_loop(Body body) {
  pack_pairs_from(1LL << 62);
  body("triples");
  pack_pairs_from(0);
  body("pairs");
  pack_pairs_from(PAIR_INPUT_SIZE);
}

TEST_F(CodeWriterTest, EveryPackingLoopGivesTheModelsStream) {
  std::string binary;
  for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 7919) >> 3 ^ i);
  std::string text;
  while (text.size() < 70000) text += "      the quick brown fox, jumped over the lazy dog...\n";
  const std::pair<const char*, std::string> inputs[] = {
      {"every byte value", binary},
      {"indented text", text},
      {"one byte", "x"},
      {"five bytes", "abcab"},
  };
  in_every_packing_loop([&](const char* loop) {
    for (const auto& [what, input] : inputs) {
      EngineRun r = run_engine(dir_, input, "X");
      EXPECT_EQ(r.result, CodingResult::Done) << loop << ": " << what;
      EXPECT_TRUE(r.stream == model_code_stream(dir_, input)) << loop << ": " << what;
    }
  });
}

// The packer takes any code table, prefix code or not. Byte b given a code
// of 1 + b % 16 bits makes groups of six of every total up to 96 bits, each
// after every count of bits held, and pairs of up to 32 bits.
TEST_F(CodeWriterTest, EveryPackingLoopTakesCodesOfEveryLength) {
  std::string input;
  std::uint32_t x = 2024;
  while (input.size() < 150000) {
    x = x * 1103515245u + 12345u;
    input += static_cast<char>(x >> 24);
    if (x % 101 == 0) input += std::string(3 + x % 300, static_cast<char>(x >> 16));
  }
  in_every_packing_loop([&](const char* loop) {
    open_input(dir_, input, "made-up");
    first_pass(engine_input());
    for (int s = 0; s < SYMBOL_COUNT; ++s) {
      code_length[s] = static_cast<std::int16_t>(1 + s % 16);
      code_bits[s] = static_cast<std::uint16_t>((s * 40503u) & ((1u << code_length[s]) - 1));
    }
    reopen_input(dir_, "made-up");
    static OutStream out;
    const std::string path = dir_.file("made-up.stream");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    out_attach(out, fd);
    EXPECT_EQ(second_pass(engine_input(), out), CodingResult::Done) << loop;
    EXPECT_TRUE(out_flush(out));
    close(fd);
    EXPECT_TRUE(read_file(path) == model_code_stream(dir_, input)) << loop;
  });
}

// The second pass reads an input that differs from the analysed one.
TEST_F(CodeWriterTest, InputChangedBetweenThePassesIsCaught) {
  struct Case {
    const char* what;
    std::string first;
    std::string second;
    bool uncoded;
    bool sums_differ;
  } cases[] = {
      {"unchanged", "abcabc", "abcabc", false, false},
      {"a new byte has no code", "abcabc", "abcabz", true, true},
      {"a new run needs a repeat mark", "abcabc", "aaaabc", true, true},
      {"content given to an empty file", "", "a", true, true},
      {"the same bytes in another order", "abcabc", "cbacba", false, false},
      {"bytes with codes, another sum", "abcabc", "abcaba", false, true},
      {"cut short", "abcabc", "abc", false, true},
  };
  for (const Case& c : cases) {
    EngineRun r = run_engine(dir_, c.first, c.second, "X");
    EXPECT_EQ(r.uncoded, c.uncoded) << c.what;
    EXPECT_EQ(r.second_sum != r.first_sum, c.sums_differ) << c.what;
  }
  // The next file starts with a clear report.
  EXPECT_FALSE(run_engine(dir_, "abc", "X").uncoded);
}

// A byte of a changed input that had a code in an earlier file must not
// bring that old code into the stream.
TEST_F(CodeWriterTest, UncodedSymbolSendsNoBits) {
  // Long enough for whole groups of six, with the new byte inside the second,
  // first and second of a pair.
  const std::string analysed = "abababababababab";
  in_every_packing_loop([&](const char* loop) {
    for (const std::string changed : {"abababab"
                                      "z"
                                      "abababab",
                                      "ababababa"
                                      "z"
                                      "bababab"}) {
      run_engine(dir_, "zzzy", "X");  // gives 'z' a code
      EngineRun r = run_engine(dir_, analysed, changed, "X");
      EXPECT_TRUE(r.uncoded) << loop << ": " << changed;
      EXPECT_EQ(r.stream, run_engine(dir_, analysed, "X").stream) << loop << ": " << changed;
    }
  });
}

// A stream whose descriptor refuses writes.
int unwritable_fd(const TempDir& dir) {
  std::string path = dir.file("read-only");
  write_file(path, "");
  return open(path.c_str(), O_RDONLY);
}

TEST_F(CodeWriterTest, WriteErrorEndsTheProgramAndRemovesThePendingOutput) {
  const std::string message = "^vorn: write error\r\n$";
  // A failed byte write: the buffer is full, so the next byte needs a flush;
  // then a word to a stream already in its error state.
  {
    OutStream& out = collecting_stream();
    out_attach(out, unwritable_fd(dir_));
    bool all_taken = true;
    for (std::size_t i = 0; i <= OUT_BUFFER_SIZE; ++i) all_taken = put_squeezed_byte(out, 'x') && all_taken;
    EXPECT_FALSE(all_taken);
    EXPECT_FALSE(put_squeezed_word(out, MAGIC_STAMP));
    close(out.fd);
  }
  // The header of a real output file that cannot be written: the unfinished
  // file is removed on the way out.
  EXPECT_EXIT(
      {
        static OutputFile out;
        if (chdir(dir_.path().c_str()) != 0) std::_Exit(3);
        if (output_create(out, "X.TQT", nullptr) != TargetCheck::Usable) std::_Exit(4);
        close(out.stream.fd);
        out.stream.fd = unwritable_fd(dir_);
        out_put_bytes(out.stream, std::string(OUT_BUFFER_SIZE, 'x').data(), OUT_BUFFER_SIZE);
        write_header(out.stream, "X.TXT");
      },
      ::testing::ExitedWithCode(1), message);
  EXPECT_EQ(list_dir(dir_.path()), (std::vector<std::string>{"read-only"}));
}

}  // namespace
