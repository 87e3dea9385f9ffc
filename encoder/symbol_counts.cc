#include "encoder/symbol_counts.h"

namespace {

// Adds the tally to the totals and clears it. Counts stop at 65535; adding
// each block's counts to totals that stop there gives the same as stopping
// every single count.
void merge_tally(SymbolTally& tally, std::array<std::uint32_t, SYMBOL_COUNT>& total) {
  for (std::size_t s = 0; s < SYMBOL_COUNT; ++s) {
    std::uint32_t n = total[s];
    for (const auto& table : tally.tables) n += table[s];
    total[s] = n < 0xFFFF ? n : 0xFFFF;
  }
  for (auto& table : tally.tables) table.fill(0);
}

}  // namespace

void count_symbols(InFile& in, SymbolTally& tally, PreCoder& pre, std::uint16_t& checksum,
                   std::array<std::uint16_t, SYMBOL_COUNT>& counts) {
  std::array<std::uint32_t, SYMBOL_COUNT> total{};
  for (auto& table : tally.tables) table.fill(0);
  PassInput pass{{0, 0}, checksum, false};
  auto add = [&tally](const std::uint8_t* p, std::size_t n) { tally.add(p, n); };
  while (!pass.ended) {
    pre_code_next_block(in, pass, pre, add);
    merge_tally(tally, total);
  }
  checksum = pass.sum;
  for (std::size_t s = 0; s < SYMBOL_COUNT; ++s) counts[s] = static_cast<std::uint16_t>(total[s]);
  counts[EOF_SYMBOL] = 1;
}
