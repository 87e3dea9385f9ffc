#include "encoder/squeeze_engine.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "encoder/chunk_passes.h"
#include "format/squeezed_format.h"
#include "format/squeezed_words.h"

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

// Adds the pair counts to the totals, each pair to both its symbols, and
// clears them: a row of the table holds the pairs of one second symbol, so
// its sum is that symbol's count as a second and the rows added together
// give each symbol's count as a first.
void merge_pairs(std::uint32_t* pairs, std::array<std::uint32_t, SYMBOL_COUNT>& total) {
  std::array<std::uint64_t, 256> as_first{};
  std::array<std::uint64_t, 256> as_second{};
  for (std::size_t second = 0; second < 256; ++second) {
    const std::uint32_t* const row = pairs + (second << 8);
    std::uint64_t row_sum = 0;
    for (std::size_t first = 0; first < 256; ++first) {
      as_first[first] += row[first];
      row_sum += row[first];
    }
    as_second[second] = row_sum;
  }
  for (std::size_t s = 0; s < 256; ++s) {
    const std::uint64_t n = total[s] + as_first[s] + as_second[s];
    total[s] = n < 0xFFFF ? static_cast<std::uint32_t>(n) : 0xFFFF;
  }
  std::fill_n(pairs, PAIR_COUNT, 0);
}

// Blocks counted in pairs between two merges: a block adds at most
// pre_coded_room(IN_BUFFER_SIZE) / 2 to one pair's count, so this many keep
// every count far below 2^32.
constexpr int PAIR_MERGE_BLOCKS = 1 << 14;
static_assert(static_cast<std::uint64_t>(PAIR_MERGE_BLOCKS) * pre_coded_room(IN_BUFFER_SIZE) < (1ull << 32),
              "a pair's count cannot wrap between merges");

}  // namespace

void count_symbols(InFile& in, SymbolTally& tally, PreCoder& pre, std::uint16_t& checksum,
                   std::array<std::uint16_t, SYMBOL_COUNT>& counts, std::uint32_t* pairs) {
  std::array<std::uint32_t, SYMBOL_COUNT> total{};
  for (auto& table : tally.tables) table.fill(0);
  PassInput pass{{0, 0}, checksum, false};
  if (pairs != nullptr) {
    std::fill_n(pairs, PAIR_COUNT, 0);
    auto add = [&tally, pairs](const std::uint8_t* p, std::size_t n) { tally.add_pairs(pairs, p, n); };
    for (int blocks = 1; !pass.ended; ++blocks) {
      pre_code_next_block(in, pass, pre, add);
      merge_tally(tally, total);
      if (blocks % PAIR_MERGE_BLOCKS == 0) merge_pairs(pairs, total);
    }
    merge_pairs(pairs, total);
  } else {
    auto add = [&tally](const std::uint8_t* p, std::size_t n) { tally.add(p, n); };
    while (!pass.ended) {
      pre_code_next_block(in, pass, pre, add);
      merge_tally(tally, total);
    }
  }
  checksum = pass.sum;
  for (std::size_t s = 0; s < SYMBOL_COUNT; ++s) counts[s] = static_cast<std::uint16_t>(total[s]);
  counts[EOF_SYMBOL] = 1;
}

bool write_header(OutStream& out, const HuffmanCode& code, std::uint16_t checksum, const char* stored_name) {
  if (!put_squeezed_word(out, MAGIC_SQUEEZED) || !put_squeezed_word(out, checksum)) return false;

  const char* p = stored_name;
  do {
    if (!put_squeezed_byte(out, static_cast<unsigned char>(*p))) return false;
  } while (*p++ != '\0');

  // Record j is inner node tree_root - j. A child is always made before its
  // parent, so an inner child's record number is above its parent's.
  const int root = code.tree_root;
  const int count = root >= FIRST_INNER_NODE ? root - (FIRST_INNER_NODE - 1) : 0;
  if (!put_squeezed_word(out, static_cast<std::uint16_t>(count))) return false;
  for (int j = 0; j < count; ++j) {
    const int k = root - j;
    for (int child : {code.left_child[k], code.right_child[k]}) {
      const int reference = child < FIRST_INNER_NODE ? leaf_reference(child) : root - child;
      if (!put_squeezed_word(out, static_cast<std::uint16_t>(reference))) return false;
    }
  }
  return true;
}

bool write_stamp_trailer(OutStream& out, const DosStamp& stamp) {
  return write_stamp_words(out, stamp.date, stamp.time);
}

void analyze_input(SqueezeEngine& engine, InFile& in, const SqueezeProgress& progress) {
  std::array<std::uint16_t, SYMBOL_COUNT> counts;
  // The pair counts take the place of the pair tables, which are made only
  // for the inputs that use them.
  const bool pairs = in_size(in) >= engine.packer.pairs_from;
  count_symbols(in, engine.tally, engine.pre, engine.checksum, counts,
                pairs ? engine.packer.tables.pair_bits.data() : nullptr);
  tell(progress, SqueezeNote::Analyzing);
  build_code(engine.code, counts, progress);
}

void first_pass(SqueezeEngine& engine, InFile& in, const SqueezeProgress& progress) {
  engine.checksum = 0;
  engine.first_pass_short = false;
  if (use_chunks(engine.plan, in) && first_pass_in_chunks(engine, in, progress)) return;
  analyze_input(engine, in, progress);
}

CodingResult second_pass(SqueezeEngine& engine, InFile& in, OutStream& out) {
  if (use_chunks(engine.plan, in)) {
    bool started;
    const CodingResult result = second_pass_in_chunks(engine, in, out, started);
    if (started) return result;
  }
  const std::uint16_t first_sum = engine.checksum;
  const PackReport report = write_code_stream(engine.packer, engine.pre, engine.code, engine.checksum, in, out);
  engine.met_uncoded = report.met_uncoded;
  if (report.write_failed) return CodingResult::WriteFailed;
  if (in.error) return CodingResult::ReadFailed;
  // The second pass must see the very bytes the code was built for; it goes
  // on adding to the checksum, so an unchanged input has summed the same again.
  const bool changed = report.met_uncoded || static_cast<std::uint16_t>(engine.checksum - first_sum) != first_sum;
  return changed ? CodingResult::InputChanged : CodingResult::Done;
}
