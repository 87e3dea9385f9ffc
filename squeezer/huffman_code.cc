#include "squeezer/huffman_code.h"

#include "platform/out_stream.h"
#include "squeezer/code_writer.h"
#include "squeezer/run_coder.h"

std::array<std::uint16_t, NODE_TABLE_SIZE> weight;
std::array<std::int16_t, NODE_TABLE_SIZE> depth;
std::array<std::int16_t, NODE_TABLE_SIZE> left;
std::array<std::int16_t, NODE_TABLE_SIZE> right;
std::int16_t tree_root;
std::array<std::int16_t, SYMBOL_COUNT> code_length;
std::array<std::uint16_t, SYMBOL_COUNT> code_bits;

namespace {

// The branch bits of the path being walked by assign_codes. It needs no reset:
// a leaf at depth d takes only bits 0 to d - 1, all set or cleared on its own path.
std::uint16_t g_path_bits;

LiveList g_live;

// Counts stop at 65535 instead of wrapping. They are kept in 32 bits while
// counting (saturating there too) and cut to 65535 at the end, which gives
// the same weights as stopping each count at 65535 but keeps the loop free of
// a compare on every increment. The pre-coder and checksum run on local
// copies for speed and are stored back at the end.
void count_symbols(InFile& in) {
  std::array<std::uint32_t, SYMBOL_COUNT> counts{};
  RunCoder rc = run_coder;
  std::uint16_t sum = checksum;
  for (int s; (s = run_coder_step(rc, in, sum)) != END_OF_INPUT;) {
    std::uint32_t& n = counts[static_cast<std::size_t>(s)];
    n += n != UINT32_MAX;
  }
  run_coder = rc;
  checksum = sum;
  counts[EOF_SYMBOL] = 1;
  for (std::size_t s = 0; s < counts.size(); ++s)
    weight[s] = static_cast<std::uint16_t>(counts[s] < 0xFFFF ? counts[s] : 0xFFFF);
}

}  // namespace

void clear_tree() {
  weight.fill(0);
  depth.fill(0);
  left.fill(NO_CHILD);
  right.fill(NO_CHILD);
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
void scale_weights(std::uint16_t ceiling) {
  std::uint16_t divisor;
  bool raised;
  do {
    std::uint16_t overflow = 0;
    std::uint16_t running = 0;
    for (int s = 0; s < SYMBOL_COUNT; ++s) {
      if (weight[s] > static_cast<std::uint16_t>(ceiling - running)) ++overflow;
      running = static_cast<std::uint16_t>(running + weight[s]);
    }
    divisor = static_cast<std::uint16_t>(overflow + 1);
    raised = false;
    for (int s = 0; s < SYMBOL_COUNT; ++s) {
      if (weight[s] != 0 && weight[s] < divisor) {
        weight[s] = divisor;
        raised = true;
      }
    }
  } while (raised);
  if (divisor > 1) {
    for (int s = 0; s < SYMBOL_COUNT; ++s) weight[s] = static_cast<std::uint16_t>(weight[s] / divisor);
  }
}

// Among equal weights the shallower subtree counts as lighter, which keeps
// the tree low; equal weight and equal depth is heavier neither way.
bool is_heavier(int a, int b) {
  return weight[a] > weight[b] || (weight[a] == weight[b] && depth[a] > depth[b]);
}

void sift_down(LiveList& list, int top, int bottom) {
  for (;;) {
    int k = 2 * top + 1;
    if (k > bottom) return;
    // On a full tie the left child stays chosen.
    if (k < bottom && is_heavier(list[k], list[k + 1])) ++k;
    std::int16_t held = list[top];
    if (!is_heavier(held, list[k])) return;
    list[top] = list[k];
    list[k] = held;
    top = k;
  }
}

void build_heap(LiveList& list, int n) {
  for (int p = (n - 2) / 2; p >= 0; --p) sift_down(list, p, n - 1);
}

std::int16_t larger_of(std::int16_t a, std::int16_t b) { return a > b ? a : b; }

// The lightest node becomes the left child, the second lightest the right;
// the new node takes the top place of the second before sifting down.
void build_tree(LiveList& list, int n) {
  int next = FIRST_INNER_NODE;
  while (n > 1) {
    std::int16_t first = list[0];
    --n;
    list[0] = list[n];
    sift_down(list, 0, n - 1);
    std::int16_t second = list[0];
    list[0] = static_cast<std::int16_t>(next);
    left[next] = first;
    right[next] = second;
    weight[next] = static_cast<std::uint16_t>(weight[first] + weight[second]);
    depth[next] = static_cast<std::int16_t>(1 + larger_of(depth[first], depth[second]));
    ++next;
    sift_down(list, 0, n - 1);
  }
  tree_root = list[0];
}

void clear_code_lengths() { code_length.fill(0); }

int assign_codes(int d, int x) {
  if (left[x] == NO_CHILD && right[x] == NO_CHILD) {
    code_length[x] = static_cast<std::int16_t>(d);
    if (d > MAX_CODE_BITS) return -1;
    // The low d bits of the path; the shift is taken on 32 bits so that d = 0
    // gives no bits and d = 16 all of them.
    code_bits[x] = static_cast<std::uint16_t>(g_path_bits & (0xFFFFu >> (MAX_CODE_BITS - d)));
    return 0;
  }
  // Bits at depth 16 and beyond do not exist in a 16-bit path; such a path
  // ends at a leaf that is refused above.
  const std::uint16_t bit = d < MAX_CODE_BITS ? static_cast<std::uint16_t>(1u << d) : 0;
  if (left[x] != NO_CHILD) {
    g_path_bits = static_cast<std::uint16_t>(g_path_bits & ~bit);
    if (assign_codes(d + 1, left[x]) == -1) return -1;
  }
  if (right[x] != NO_CHILD) {
    g_path_bits = static_cast<std::uint16_t>(g_path_bits | bit);
    if (assign_codes(d + 1, right[x]) == -1) return -1;
  }
  return 0;
}

void analyze_input(InFile& in) {
  clear_tree();
  count_symbols(in);
  out_put_text(standard_error(), "analyzing, ");

  // The leaves keep their scaled weights from one attempt to the next, so
  // each attempt scales the result of the one before. The ceiling ends at 0;
  // weights then keep halving towards 1, and 257 equal weights give codes of
  // at most 9 bits, so the attempts always end.
  std::uint16_t ceiling = INITIAL_CEILING;
  for (;;) {
    if (ceiling != INITIAL_CEILING) out_put_text(standard_error(), "vorn: *** rescaling ***, ");
    scale_weights(ceiling);
    ceiling = static_cast<std::uint16_t>(ceiling / 2);
    int n = 0;
    for (int s = 0; s < SYMBOL_COUNT; ++s) {
      if (weight[s] != 0) {
        depth[s] = 0;
        g_live[n++] = static_cast<std::int16_t>(s);
      }
    }
    build_heap(g_live, n);
    build_tree(g_live, n);
    clear_code_lengths();
    if (assign_codes(0, tree_root) != -1) break;
  }
  reset_packer();
}
