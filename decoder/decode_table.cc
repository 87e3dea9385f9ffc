#include "decoder/decode_table.h"

#include "format/squeezed_format.h"

namespace {

constexpr DecodeEntry LITERALS_1 = 1u << 12;
constexpr DecodeEntry LITERALS_2 = 2u << 12;
constexpr DecodeEntry NODE_FLAG = 1u << 14;
constexpr DecodeEntry TEXT_LINE_FEED = 1u << 15;

DecodeEntry leaf_entry(int symbol, unsigned bits, bool text) {
  DecodeEntry e = bits | (bits << 8);
  if (text && symbol == '\n') return e | LITERALS_2 | TEXT_LINE_FEED | (('\r' | '\n' << 8) << 16);
  e |= static_cast<DecodeEntry>(symbol) << 16;
  if (symbol != REPEAT_MARK && symbol != EOF_SYMBOL) e |= LITERALS_1;
  return e;
}

// Fills every entry whose low `depth` bits are `prefix` and that the walk
// from `node` continues: a leaf met at depth d covers all 2^(k - d) entries
// sharing those d bits. Each entry is written once, so the whole build takes
// 2^k steps and stays finite on trees that refer back to earlier nodes.
void fill(DecodeTable& table, const DecodeTree& tree, int node, int depth, unsigned prefix) {
  const int k = table.bits;
  if (depth == k) {
    table.entries[prefix] = static_cast<DecodeEntry>(k) | NODE_FLAG | (static_cast<DecodeEntry>(node) << 16);
    return;
  }
  for (unsigned bit = 0; bit < 2; ++bit) {
    int ref = tree[static_cast<std::size_t>(node)][bit];
    unsigned next = prefix | (bit << depth);
    if (ref >= 0) {
      fill(table, tree, ref, depth + 1, next);
      continue;
    }
    DecodeEntry entry = leaf_entry(-(ref + 1), static_cast<unsigned>(depth + 1), table.text);
    for (unsigned rest = next; rest < (1u << k); rest += 1u << (depth + 1)) table.entries[rest] = entry;
  }
}

// Where a literal's code leaves room for a second literal's whole code within
// the k bits, the entry gives both. The second symbol of entry i is the
// first symbol of entry i >> l1 (its high bits are zeros, not stream bits,
// but a code of at most k - l1 bits never looks at them). That first symbol
// is the same before and after its own entry is widened, so the widening
// can go in place.
void pair_literals(DecodeTable& table) {
  const unsigned k = static_cast<unsigned>(table.bits);
  for (std::size_t i = 0; i < (std::size_t{1} << k); ++i) {
    DecodeEntry first = table.entries[i];
    if (entry_literals(first) != 1) continue;  // also the text form's CR LF
    unsigned l1 = entry_first_bits(first);
    DecodeEntry second = table.entries[i >> l1];
    // Room for two bytes only: an LF that goes out as CR LF stands alone.
    if (entry_literals(second) == 0 || entry_is_text_line_feed(second)) continue;
    unsigned l2 = entry_first_bits(second);
    if (l1 + l2 > k) continue;
    table.entries[i] = (l1 + l2) | (l1 << 8) | (2u << 12) | (first & 0x00FF0000u) |
                       ((entry_value(second) & 0xFF) << 24);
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

void build_decode_table(DecodeTable& table, const DecodeTree& tree, int bits, bool text) {
  table.bits = bits;
  table.text = text;
  if (bits == 0) return;
  fill(table, tree, 0, 0, 0);
  pair_literals(table);
}
