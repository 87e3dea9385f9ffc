// What the unvorn tests share: a fresh folder to run in, squeezing with the
// built vorn, and running the built unvorn there.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace unvorn_test {

// 1985-01-01 12:00:00 UTC (the tests run with TZ=UTC): date 0A21, time 6000.
constexpr long long STAMP_1985 = 473428800;
inline const std::string TRAILER_1985 = unhex("77 FF 21 0A 00 60 98 69");

// The format's worked example: A.TXT holding the one byte 0x41.
inline const std::string A_TXT_SQUEEZED = golden_file("examples/A.TQT");

class UnvornTest : public ::testing::Test {
 protected:
  RunResult unvorn(const std::vector<std::string>& args, RunOptions o = {}) {
    if (o.cwd.empty()) o.cwd = dir.path();
    return run_program(unvorn_path(), args, o);
  }

  // The squeezed bytes of a file named `name` holding `bytes`, dated 1985,
  // as the built vorn writes them to standard output.
  std::string squeezed(const std::string& name, const std::string& bytes) {
    TempDir scratch;
    write_file(scratch.file(name), bytes);
    set_mtime(scratch.file(name), STAMP_1985);
    RunOptions o;
    o.cwd = scratch.path();
    RunResult r = run_program(vorn_path(), {"-", name}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // Writes `bytes` as the file `name` in the test folder.
  void make(const std::string& name, const std::string& bytes) { write_file(dir.file(name), bytes); }

  TempDir dir;
};

}  // namespace unvorn_test
