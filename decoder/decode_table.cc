#include "decoder/decode_table.h"

namespace {

// Fills every entry whose low `depth` bits are `prefix` and that the walk
// from `node` continues: a leaf met at depth d covers all 2^(k - d) entries
// sharing those d bits. Each entry is written once, so the whole build takes
// 2^k steps and stays finite on trees that refer back to earlier nodes.
void fill(DecodeTable& table, const DecodeTree& tree, int node, int depth, unsigned prefix) {
  const int k = table.bits;
  if (depth == k) {
    table.entries[prefix] = {static_cast<std::uint16_t>(node), static_cast<std::uint8_t>(k), 0};
    return;
  }
  for (unsigned bit = 0; bit < 2; ++bit) {
    int ref = tree[static_cast<std::size_t>(node)][bit];
    unsigned next = prefix | (bit << depth);
    if (ref >= 0) {
      fill(table, tree, ref, depth + 1, next);
      continue;
    }
    DecodeEntry entry{static_cast<std::uint16_t>(-(ref + 1)), static_cast<std::uint8_t>(depth + 1), 1};
    for (unsigned rest = next; rest < (1u << k); rest += 1u << (depth + 1)) table.entries[rest] = entry;
  }
}

}  // namespace

int table_bits_for(std::size_t bytes_in_hand) {
  if (bytes_in_hand < 64) return 0;
  int log2 = 0;
  while ((std::size_t{2} << log2) <= bytes_in_hand) ++log2;
  int bits = log2 - 3;
  return bits < MAX_TABLE_BITS ? bits : MAX_TABLE_BITS;
}

void build_decode_table(DecodeTable& table, const DecodeTree& tree, int bits) {
  table.bits = bits;
  if (bits > 0) fill(table, tree, 0, 0, 0);
}
