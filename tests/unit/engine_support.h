// Helpers for the engine tests: inputs from temporary files, a capture of
// standard error, and the pre-coded stream of some bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/in_file.h"
#include "platform/out_stream.h"
#include "squeezer/run_coder.h"
#include "tests/support/test_support.h"

// The input stream the engine reads; too large for the stack.
inline InFile& engine_input() {
  static InFile in;
  return in;
}

// A stream that only collects: it never flushes while under 64 KiB.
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

// The whole pre-coded stream of some bytes, from a fresh pre-coder.
inline std::vector<int> pre_coded(const TempDir& dir, const std::string& bytes) {
  std::vector<int> out;
  open_input(dir, bytes, "pre-coded");
  reset_run_coder();
  for (int s; (s = next_run_symbol(engine_input())) != END_OF_INPUT;) out.push_back(s);
  in_close(engine_input());
  return out;
}
