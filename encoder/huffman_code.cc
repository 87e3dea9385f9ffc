#include "encoder/huffman_code.h"

#include <algorithm>

void clear_tree(HuffmanCode& h) {
  h.node_weight.fill(0);
  h.node_depth.fill(0);
  h.left_child.fill(NO_CHILD);
  h.right_child.fill(NO_CHILD);
}

// All arithmetic here wraps modulo 65536, and the wrapping is what the test
// relies on. With the ceiling 0xFFFF the overflow count is the number of
// times the running sum wraps, so the divisor brings the total (and with it
// every inner node's weight) within 16 bits. With a smaller ceiling, once the
// running sum passes it, (ceiling - running) wraps to a large value and no
// further overflow counts until the sum itself wraps: in effect a total
// above the ceiling gives the divisor 2. Raising small weights to the
// divisor keeps every symbol that occurs at 1 or more after the division;
// the raised weights are then counted again.
void scale_weights(HuffmanCode& h, std::uint16_t ceiling) {
  auto& node_weight = h.node_weight;
  std::uint16_t divisor;
  bool raised;
  do {
    std::uint16_t overflow = 0;
    std::uint16_t running = 0;
    for (int s = 0; s < SYMBOL_COUNT; ++s) {
      if (node_weight[s] > static_cast<std::uint16_t>(ceiling - running)) ++overflow;
      running = static_cast<std::uint16_t>(running + node_weight[s]);
    }
    divisor = static_cast<std::uint16_t>(overflow + 1);
    raised = false;
    for (int s = 0; s < SYMBOL_COUNT; ++s) {
      if (node_weight[s] != 0 && node_weight[s] < divisor) {
        node_weight[s] = divisor;
        raised = true;
      }
    }
  } while (raised);
  if (divisor > 1) {
    for (int s = 0; s < SYMBOL_COUNT; ++s) node_weight[s] = static_cast<std::uint16_t>(node_weight[s] / divisor);
  }
}

// Among equal weights the shallower subtree counts as lighter, which keeps
// the tree low; equal weight and equal depth is heavier neither way.
bool is_heavier(const HuffmanCode& h, int a, int b) {
  const auto& node_weight = h.node_weight;
  const auto& node_depth = h.node_depth;
  return node_weight[a] > node_weight[b] || (node_weight[a] == node_weight[b] && node_depth[a] > node_depth[b]);
}

std::int16_t larger_of(std::int16_t a, std::int16_t b) { return a > b ? a : b; }

namespace {

// Moves list[top] down until neither child in list[..bottom] is lighter.
void sift_down(const HuffmanCode& h, LiveList& list, int top, int bottom) {
  for (;;) {
    int k = 2 * top + 1;
    if (k > bottom) return;
    // On a full tie the left child stays chosen.
    if (k < bottom && is_heavier(h, list[k], list[k + 1])) ++k;
    std::int16_t held = list[top];
    if (!is_heavier(h, held, list[k])) return;
    list[top] = list[k];
    list[k] = held;
    top = k;
  }
}

// Orders list[0..n-1] as a heap.
void build_heap(const HuffmanCode& h, LiveList& list, int n) {
  for (int p = (n - 2) / 2; p >= 0; --p) sift_down(h, list, p, n - 1);
}

// The lightest node becomes the left child, the second lightest the right;
// the new node takes the top place of the second before sifting down.
void build_tree(HuffmanCode& h, LiveList& list, int n) {
  int next = FIRST_INNER_NODE;
  while (n > 1) {
    std::int16_t first = list[0];
    --n;
    list[0] = list[n];
    sift_down(h, list, 0, n - 1);
    std::int16_t second = list[0];
    list[0] = static_cast<std::int16_t>(next);
    h.left_child[next] = first;
    h.right_child[next] = second;
    h.node_weight[next] = static_cast<std::uint16_t>(h.node_weight[first] + h.node_weight[second]);
    h.node_depth[next] = static_cast<std::int16_t>(1 + larger_of(h.node_depth[first], h.node_depth[second]));
    ++next;
    sift_down(h, list, 0, n - 1);
  }
  h.tree_root = list[0];
}

// Fills the code table for the leaves below node x, which lies at depth d;
// 0, or -1 at the first leaf (left first) whose code would exceed 16 bits.
// path_bits needs no reset: a leaf at depth d takes only bits 0 to d - 1,
// all set or cleared on its own path.
int assign_codes(HuffmanCode& h, int d, int x) {
  auto& left_child = h.left_child;
  auto& right_child = h.right_child;
  auto& path_bits = h.path_bits;
  if (left_child[x] == NO_CHILD && right_child[x] == NO_CHILD) {
    h.code_length[x] = static_cast<std::int16_t>(d);
    if (d > MAX_CODE_BITS) return -1;
    // The low d bits of the path; the shift is taken on 32 bits so that d = 0
    // gives no bits and d = 16 all of them.
    h.code_bits[x] = static_cast<std::uint16_t>(path_bits & (0xFFFFu >> (MAX_CODE_BITS - d)));
    return 0;
  }
  // Bits at depth 16 and beyond do not exist in a 16-bit path; such a path
  // ends at a leaf that is refused above.
  const std::uint16_t bit = d < MAX_CODE_BITS ? static_cast<std::uint16_t>(1u << d) : 0;
  if (left_child[x] != NO_CHILD) {
    path_bits = static_cast<std::uint16_t>(path_bits & ~bit);
    if (assign_codes(h, d + 1, left_child[x]) == -1) return -1;
  }
  if (right_child[x] != NO_CHILD) {
    path_bits = static_cast<std::uint16_t>(path_bits | bit);
    if (assign_codes(h, d + 1, right_child[x]) == -1) return -1;
  }
  return 0;
}

}  // namespace

void build_code(HuffmanCode& h, const std::array<std::uint16_t, SYMBOL_COUNT>& counts,
                const SqueezeProgress& progress) {
  clear_tree(h);
  // The other weights stay as clear_tree left them: 0.
  std::copy(counts.begin(), counts.end(), h.node_weight.begin());

  // The leaves keep their scaled weights from one attempt to the next, so
  // each attempt scales the result of the one before. The ceiling ends at 0;
  // weights then keep halving towards 1, and 257 equal weights give codes of
  // at most 9 bits, so the attempts always end.
  std::uint16_t ceiling = INITIAL_CEILING;
  for (;;) {
    if (ceiling != INITIAL_CEILING) tell(progress, SqueezeNote::Rescaling);
    scale_weights(h, ceiling);
    ceiling = static_cast<std::uint16_t>(ceiling / 2);
    int n = 0;
    for (int s = 0; s < SYMBOL_COUNT; ++s) {
      if (h.node_weight[s] != 0) {
        h.node_depth[s] = 0;
        h.live[n++] = static_cast<std::int16_t>(s);
      }
    }
    build_heap(h, h.live, n);
    build_tree(h, h.live, n);
    h.code_length.fill(0);
    if (assign_codes(h, 0, h.tree_root) != -1) break;
  }
}
