/*
 * Tests a decode tree for cycles by a depth-first search without recursion, and fetches stretches
 * of the code stream by offset from its start.
 */
#include "decoder/chunk_window.h"

#include <cstring>

#include "platform/streams/in_file.h"

namespace chunk_window {

bool free_of_cycles(const DecodeTree& tree, int node_count) {
  enum class Seen : unsigned char { No, OnPath, Done };
  Seen seen[MAX_TREE_NODES] = {};
  struct Frame {
    int node;
    int side;
  };
  // A node is pushed only when first seen, so the depth stays within the tree's size.
  Frame stack[MAX_TREE_NODES + 1];
  int depth = 0;
  stack[depth++] = {0, 0};
  seen[0] = Seen::OnPath;
  while (depth > 0) {
    Frame& f = stack[depth - 1];
    if (f.side == 2) {
      seen[f.node] = Seen::Done;
      --depth;
      continue;
    }
    const int ref = tree[static_cast<std::size_t>(f.node)][static_cast<std::size_t>(f.side++)];
    if (ref < 0) continue;
    // Refused before it can index seen.
    if (ref >= node_count) return false;
    if (seen[ref] == Seen::OnPath) return false;
    // Reached by a second branch but already walked to its leaves: shared, not a cycle.
    if (seen[ref] == Seen::Done) continue;
    seen[ref] = Seen::OnPath;
    stack[depth++] = {ref, 0};
  }
  return true;
}

std::size_t read_at(const Source& s, long long offset, unsigned char* into, std::size_t want, bool& error) {
  if (s.memory) {
    if (offset >= s.size) return 0;
    const std::size_t left = static_cast<std::size_t>(s.size - offset);
    // With 100 bytes left and 164 wanted, 100 are copied; Work::work takes a short count as the
    // input's end.
    const std::size_t n = want < left ? want : left;
    std::memcpy(into, s.memory + s.start + offset, n);
    return n;
  }
  return read_fully_at(s.fd, s.start + offset, into, want, error);
}

}  // namespace chunk_window
