// Counting the pre-coded symbols of a whole input, a block at a time.
//
// Fast path: the four-table tally is held to the counts of the model's
// pre-coded stream (tests/model/byte_coder.h) by squeeze_model_fuzz and
// tests/unit/engine_symbol_counts_test.cc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "encoder/run_coder.h"
#include "format/squeezed_format.h"
#include "platform/streams/in_file.h"

constexpr int TALLY_TABLES = 4;

// Counts of one block. Neighbouring bytes go to different tables, so equal
// bytes in a row do not wait on each other's increment; the tables are
// merged after every block, long before a 32-bit count could wrap. Part of
// a squeeze's object, so the tables are not on the stack.
struct SymbolTally {
  std::array<std::array<std::uint32_t, SYMBOL_COUNT>, TALLY_TABLES> tables;

  void add(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + TALLY_TABLES <= n; i += TALLY_TABLES) {
      ++tables[0][p[i]];
      ++tables[1][p[i + 1]];
      ++tables[2][p[i + 2]];
      ++tables[3][p[i + 3]];
    }
    for (; i < n; ++i) ++tables[0][p[i]];
  }
};

// Reads the input to its end through the pre-coder, adds every raw byte to
// `checksum` and gives each symbol's count, stopped at 65535, with 1 for
// EOF_SYMBOL: the leaf weights the code is built from.
void count_symbols(InFile& in, SymbolTally& tally, PreCoder& pre, std::uint16_t& checksum,
                   std::array<std::uint16_t, SYMBOL_COUNT>& counts);
