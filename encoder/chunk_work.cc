#include "encoder/chunk_work.h"

#include <algorithm>

#include "encoder/pack_loops.h"
#include "encoder/run_coder.h"
#include "format/squeezed_format.h"

namespace chunk_passes {

namespace {

// Pre-codes a whole chunk, a piece at a time, into `take`.
template <class Take>
void pre_code_chunk(const Slot& s, std::uint8_t* staged, Take& take) {
  HeldRun held{0, 0};
  const std::uint8_t* const data = s.data;
  for (std::size_t at = 0; at < s.size; at += PIECE) {
    const std::size_t n = pre_code_block(held, data + at, std::min(PIECE, s.size - at), staged);
    if (n > 0) take(staged, n);
  }
  const std::size_t n = pre_code_end(held, staged);
  if (n > 0) take(staged, n);
}

// The code stream of a chunk packed into its bit buffer from bit 0.
struct ChunkPacker {
  const PackTables& tables;
  bool pairs;
  PackState state;

  void operator()(const std::uint8_t* p, std::size_t n) {
    state = pairs ? pack_pairs(tables, state, p, n) : pack_triples(tables, state, p, n);
  }
};

}  // namespace

void count_chunk(Slot& s, Worker& w) {
  auto add = [&w](const std::uint8_t* p, std::size_t n) { w.tally.add(p, n); };
  pre_code_chunk(s, w.staged.get(), add);
  // A chunk's symbols are far too few to wrap a table's 32-bit count.
  for (std::size_t sym = 0; sym < SYMBOL_COUNT; ++sym) {
    std::uint64_t n = 0;
    for (const auto& table : w.tally.tables) n += table[sym];
    w.counts[sym] += n;
  }
  for (auto& table : w.tally.tables) table.fill(0);
  s.sum = sum_bytes(s.data, s.size);
}

void pack_chunk(Slot& s, Worker& w, const PackTables& tables, bool pairs) {
  ChunkPacker packer{tables, pairs, PackState{s.bits.get(), 0, 0, 0}};
  pre_code_chunk(s, w.staged.get(), packer);
  s.sum = sum_bytes(s.data, s.size);
  s.whole = static_cast<std::size_t>(packer.state.out - s.bits.get());
  s.tail = static_cast<std::uint8_t>(packer.state.acc);
  s.tail_bits = static_cast<unsigned>(packer.state.bits);
  s.seen = packer.state.any;
  s.touched = std::max(s.touched, s.whole + STORE_SLACK);
}

}  // namespace chunk_passes
