#include "decoder/decode_table.h"

#include "format/squeezed_format.h"

namespace {

constexpr DecodeStep STEP_NODE = 1u << 4;
constexpr DecodeEntry ENTRY_REPEAT = 1u << 6;
constexpr DecodeEntry ENTRY_MARK = 1u << 7;
// The most restored bytes one entry gives: three fit beside the bit count.
constexpr unsigned ENTRY_MAX_BYTES = 3;

DecodeStep make_step(unsigned bits, bool node, int value) {
  return static_cast<DecodeStep>(bits | (node ? STEP_NODE : 0u) | (static_cast<unsigned>(value) << 5));
}

// Fills every step whose low `depth` bits are `prefix` and that the walk
// from `node` continues: a leaf met at depth d covers all 2^(k - d) steps
// sharing those d bits. Each step is written once, so this takes 2^k writes
// and stays finite on trees that refer back to earlier nodes.
void fill(DecodeTable& table, const DecodeTree& tree, int node, int depth, unsigned prefix) {
  const int k = table.bits;
  if (depth == k) {
    table.steps[prefix] = make_step(static_cast<unsigned>(k), true, node);
    return;
  }
  for (unsigned bit = 0; bit < 2; ++bit) {
    int ref = tree[static_cast<std::size_t>(node)][bit];
    unsigned next = prefix | (bit << depth);
    if (ref >= 0) {
      fill(table, tree, ref, depth + 1, next);
      continue;
    }
    DecodeStep step = make_step(static_cast<unsigned>(depth + 1), false, -(ref + 1));
    for (unsigned rest = next; rest < (1u << k); rest += 1u << (depth + 1)) table.steps[rest] = step;
  }
}

// The entry for prefix i: as many whole codes as fit in k bits and give at
// most three bytes, read from the steps. The step for the bits after the
// first u bits is step i >> u: its high bits are zeros, not stream bits, but
// a code that fits in the k - u bits left never looks at them. A repeat
// (the mark and its count both within k bits) is an entry of its own, and
// so is a mark whose count lies beyond the k bits; the mark with count 0 is
// one byte 0x90 like any literal.
DecodeEntry pack_entry(const DecodeTable& table, unsigned i) {
  const unsigned k = static_cast<unsigned>(table.bits);
  unsigned used = 0, count = 0;
  DecodeEntry bytes = 0;
  for (;;) {
    DecodeStep s = table.steps[i >> used];
    unsigned after = used + step_bits(s);
    if (step_is_node(s) || after > k || step_value(s) == EOF_SYMBOL) break;
    int byte = step_value(s);
    if (byte == REPEAT_MARK) {
      DecodeStep c = table.steps[i >> after];
      unsigned end = after + step_bits(c);
      if (step_is_node(c) || end > k || step_value(c) == EOF_SYMBOL) {
        if (count == 0) return after | ENTRY_MARK;  // the count is read from the steps
        break;
      }
      if (step_value(c) != 0) {
        if (count != 0) break;  // the repeat starts an entry of its own
        return end | ENTRY_REPEAT | (static_cast<DecodeEntry>(step_value(c)) << 8);
      }
      after = end;
    }
    if (table.text && byte == '\n') {
      if (count + 2 > ENTRY_MAX_BYTES) break;
      bytes |= static_cast<DecodeEntry>('\r' | '\n' << 8) << (8 * count);
      count += 2;
    } else {
      if (count + 1 > ENTRY_MAX_BYTES) break;
      bytes |= static_cast<DecodeEntry>(byte) << (8 * count);
      count += 1;
    }
    used = after;
  }
  return count == 0 ? 0 : used | (bytes << 6) | (count << 30);
}

}  // namespace

int table_bits_for(std::size_t bytes) {
  if (bytes < 64) return 0;
  int log2 = 0;
  while ((std::size_t{2} << log2) <= bytes) ++log2;
  int bits = log2 - TABLE_BYTES_PER_ENTRY_BITS;
  if (bits < 0) return 0;
  return bits < MAX_TABLE_BITS ? bits : MAX_TABLE_BITS;
}

void build_decode_table(DecodeTable& table, const DecodeTree& tree, int bits, bool text) {
  table.bits = bits;
  table.text = text;
  if (bits == 0) return;
  fill(table, tree, 0, 0, 0);
  for (unsigned i = 0; i < (1u << bits); ++i) {
    const DecodeEntry e = pack_entry(table, i);
    table.entries[i] = e;
    table.lengths[i] = static_cast<DecodeLength>(entry_bits(e) | (entry_gives_bytes(e) ? 0 : LENGTH_GIVES_NO_BYTE));
  }
}
