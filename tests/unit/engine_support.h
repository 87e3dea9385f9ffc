// Helpers for the engine tests: inputs from temporary files, a capture of
// standard error, and the two passes run the way the driver runs them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos_open.h"
#include "platform/process/process.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"
#include "tests/model/byte_coder.h"
#include "tests/support/shared_squeeze.h"
#include "tests/support/test_support.h"

// The input stream the engine reads; too large for the stack.
inline InFile& engine_input() {
  static InFile in;
  return in;
}

// A stream that only collects: it never flushes while under OUT_BUFFER_SIZE.
inline OutStream& collecting_stream() {
  static OutStream out;
  return out;
}

inline std::string collected(const OutStream& out) {
  return std::string(reinterpret_cast<const char*>(out.buffer), out.used);
}

// Writes bytes to a file of the folder and opens it as engine_input().
inline void open_input(const TempDir& dir, const std::string& bytes, const std::string& name = "input") {
  const std::string path = dir.file(name);
  write_file(path, bytes);
  ASSERT_TRUE(in_open(engine_input(), path.c_str(), NameRules::Lister)) << path;
}

// Reopens a file of the folder that is already there.
inline void reopen_input(const TempDir& dir, const std::string& name = "input") {
  in_close(engine_input());
  const std::string path = dir.file(name);
  ASSERT_TRUE(in_open(engine_input(), path.c_str(), NameRules::Lister)) << path;
}

// Every test starts with an empty standard error that collects in its buffer
// and leaves it that way, so that messages can be compared and none leak
// into a later death test.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { out_attach(standard_error(), 2); }
  void TearDown() override {
    in_close(engine_input());
    out_attach(standard_error(), 2);
  }
  std::string errors() const { return collected(standard_error()); }
  TempDir dir_;
};

// The whole pre-coded stream of some bytes, from the reference model.
inline std::vector<int> pre_coded(const TempDir& dir, const std::string& bytes) {
  std::vector<int> out;
  open_input(dir, bytes, "pre-coded");
  reset_run_coder();
  for (int s; (s = next_run_symbol(engine_input())) != END_OF_INPUT;) out.push_back(s);
  in_close(engine_input());
  return out;
}

// The pre-coded stream of the block pre-coder, given the bytes in blocks of
// `block` bytes (the last one shorter).
inline std::vector<int> block_pre_coded(const std::string& bytes, std::size_t block) {
  std::vector<int> symbols;
  std::vector<std::uint8_t> out(pre_coded_room(block));
  HeldRun held{0, 0};
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size(); at += block) {
    std::size_t n = pre_code_block(held, data + at, std::min(block, bytes.size() - at), out.data());
    symbols.insert(symbols.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  }
  std::size_t n = pre_code_end(held, out.data());
  symbols.insert(symbols.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  return symbols;
}

// The code stream of the reference model for the code table in force (the
// one of the last analysis), from a fresh packer and pre-coder.
inline std::string model_code_stream(const TempDir& dir, const std::string& bytes) {
  open_input(dir, bytes, "model");
  reset_packer();
  reset_run_coder();
  std::string stream;
  for (int b; (b = next_packed_byte(engine_input())) != END_OF_INPUT;) stream += static_cast<char>(b);
  return stream;
}

// What the engine gives for one file, the way the driver runs it.
struct EngineRun {
  std::string header;
  std::string stream;
  std::uint16_t first_sum = 0;   // checksum after the first pass
  std::uint16_t second_sum = 0;  // the sum over the second pass alone
  bool uncoded = false;
  CodingResult result = CodingResult::Done;
};

// Analyses `first`, then writes the header and code stream from `second`
// (the same bytes unless a test changes the input between the passes).
inline EngineRun run_engine(const TempDir& dir, const std::string& first, const std::string& second, const char* name) {
  EngineRun r;
  open_input(dir, first, "pass1");
  first_pass(engine_input());
  in_close(engine_input());
  r.first_sum = input_checksum;

  open_input(dir, second, "pass2");
  static OutStream out;
  const std::string squeezed = dir.file("squeezed");
  int fd = open(squeezed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  out_attach(out, fd);
  write_header(out, name);
  const std::size_t header_size = out.used;  // a header never fills the buffer
  r.result = second_pass(engine_input(), out);
  EXPECT_TRUE(out_flush(out));
  close(fd);
  in_close(engine_input());
  const std::string written = read_file(squeezed);
  r.header = written.substr(0, header_size);
  r.stream = written.substr(header_size);
  r.second_sum = static_cast<std::uint16_t>(input_checksum - r.first_sum);
  r.uncoded = packer_met_uncoded_symbol();
  return r;
}

inline EngineRun run_engine(const TempDir& dir, const std::string& bytes, const char* name = "X") {
  return run_engine(dir, bytes, bytes, name);
}

// The stamp trailer of the examples: 1 January 1985, 12:00:00.
constexpr std::uint16_t EXAMPLE_DATE = 0x0A21;
constexpr std::uint16_t EXAMPLE_TIME = 0x6000;
