#include "squeezer/symbol_counts.h"

#include <array>
#include <cstdint>

#include "squeezer/run_coder.h"

namespace {

constexpr int TALLY_TABLES = 4;

// Counts of one block. Neighbouring bytes go to different tables, so equal
// bytes in a row do not wait on each other's increment; the tables are
// merged after every block, long before a 32-bit count could wrap.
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
// Program-wide, so the tables are not on the stack.
SymbolTally g_tally;

// Adds the tally to the totals and clears it. Counts stop at 65535; adding
// each block's counts to totals that stop there gives the same as stopping
// every single count.
void merge_tally(std::array<std::uint32_t, SYMBOL_COUNT>& total) {
  for (std::size_t s = 0; s < SYMBOL_COUNT; ++s) {
    std::uint32_t n = total[s];
    for (const auto& table : g_tally.tables) n += table[s];
    total[s] = n < 0xFFFF ? n : 0xFFFF;
  }
  for (auto& table : g_tally.tables) table.fill(0);
}

}  // namespace

void count_symbols(InFile& in, std::array<std::uint16_t, SYMBOL_COUNT>& counts) {
  std::array<std::uint32_t, SYMBOL_COUNT> total{};
  for (auto& table : g_tally.tables) table.fill(0);
  PassInput pass{{0, 0}, input_checksum, false};
  auto tally = [](const std::uint8_t* p, std::size_t n) { g_tally.add(p, n); };
  while (!pass.ended) {
    pre_code_next_block(in, pass, tally);
    merge_tally(total);
  }
  input_checksum = pass.sum;
  for (std::size_t s = 0; s < SYMBOL_COUNT; ++s) counts[s] = static_cast<std::uint16_t>(total[s]);
  counts[EOF_SYMBOL] = 1;
}
