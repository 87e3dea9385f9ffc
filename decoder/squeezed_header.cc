#include "decoder/squeezed_header.h"

#include "format/squeezed_words.h"

namespace {

// A word, first byte low, a missing byte as 0xFF (read_squeezed_word): a
// node count read at the end of a file is then -1 and refused, and missing
// tree bytes become references the range check sees.
int read_word(InFile& in, bool& missing) { return read_squeezed_word(in, missing); }

enum class NameResult { Read, Ended, TooLong };

NameResult read_stored_name(InFile& in, char (&name)[STORED_NAME_SIZE]) {
  for (int i = 0; i < STORED_NAME_SIZE; ++i) {
    int c = in_get(in);
    if (c == END_OF_INPUT) {
      name[i] = '\0';
      return NameResult::Ended;
    }
    name[i] = static_cast<char>(c);
    if (c == 0) return NameResult::Read;
  }
  name[STORED_NAME_SIZE - 1] = '\0';
  return NameResult::TooLong;
}

// True when every reference of the loaded nodes stays inside them: an index
// below the node count, or a leaf of a symbol 0 to EOF_SYMBOL.
bool references_in_range(const DecodeTree& tree, int node_count) {
  for (int i = 0; i < node_count; ++i) {
    for (std::int16_t ref : tree[static_cast<std::size_t>(i)]) {
      if (ref >= node_count || ref < EOF_REFERENCE) return false;
    }
  }
  return true;
}

// True when no node can be reached again from itself (references already in
// range). Nodes are taken off in the order nothing refers to them any more;
// a cycle leaves its nodes behind.
bool free_of_cycles(const DecodeTree& tree, int node_count) {
  std::array<std::uint16_t, MAX_TREE_NODES> referred{};
  for (int i = 0; i < node_count; ++i) {
    for (std::int16_t ref : tree[static_cast<std::size_t>(i)]) {
      if (ref >= 0) ++referred[static_cast<std::size_t>(ref)];
    }
  }
  std::array<std::int16_t, MAX_TREE_NODES> ready{};
  int ready_count = 0;
  for (int i = 0; i < node_count; ++i) {
    if (referred[static_cast<std::size_t>(i)] == 0)
      ready[static_cast<std::size_t>(ready_count++)] = static_cast<std::int16_t>(i);
  }
  int taken = 0;
  while (ready_count > 0) {
    int node = ready[static_cast<std::size_t>(--ready_count)];
    ++taken;
    for (std::int16_t ref : tree[static_cast<std::size_t>(node)]) {
      if (ref >= 0 && --referred[static_cast<std::size_t>(ref)] == 0) {
        ready[static_cast<std::size_t>(ready_count++)] = ref;
      }
    }
  }
  return taken == node_count;
}

}  // namespace

HeaderStatus read_squeezed_header(InFile& in, ReadMode mode, SqueezedHeader& header) {
  const bool strict = mode == ReadMode::Strict;
  header.node_count = 0;
  header.stored_name[0] = '\0';

  // A file that ends inside the magic word is not squeezed.
  int low = in_get(in);
  if (low == END_OF_INPUT) return in.error ? HeaderStatus::ReadError : HeaderStatus::NoInput;
  int high = in_get(in);
  if (high == END_OF_INPUT || (low | (high << 8)) != MAGIC_SQUEEZED) {
    return in.error ? HeaderStatus::ReadError : HeaderStatus::NotSqueezed;
  }

  bool missing = false;
  header.checksum = static_cast<std::uint16_t>(read_word(in, missing));
  if (strict && missing) return in.error ? HeaderStatus::ReadError : HeaderStatus::Truncated;

  NameResult name = read_stored_name(in, header.stored_name);
  if (name != NameResult::Read) {
    if (in.error) return HeaderStatus::ReadError;
    if (!strict) return HeaderStatus::NotSqueezed;
    return name == NameResult::Ended ? HeaderStatus::Truncated : HeaderStatus::NameTooLong;
  }

  auto node_count = static_cast<std::int16_t>(read_word(in, missing));
  if (in.error) return HeaderStatus::ReadError;
  if (strict && missing) return HeaderStatus::Truncated;
  if (node_count < 0 || node_count > MAX_TREE_NODES) return HeaderStatus::BadTreeSize;
  header.node_count = node_count;

  // With no node the root stands for EOF_SYMBOL on either bit. An empty
  // input is written with no node and a code stream of no bits, so the first
  // bit read (whatever follows the header), or the end of the data, must end
  // the file; and no node of an earlier file can be reached.
  header.tree[0] = {EOF_REFERENCE, EOF_REFERENCE};
  for (int i = 0; i < node_count; ++i) {
    TreeNode& node = header.tree[static_cast<std::size_t>(i)];
    node[0] = static_cast<std::int16_t>(read_word(in, missing));
    node[1] = static_cast<std::int16_t>(read_word(in, missing));
  }
  if (in.error) return HeaderStatus::ReadError;
  if (strict && missing) return HeaderStatus::Truncated;
  if (!references_in_range(header.tree, node_count)) return HeaderStatus::BadTree;
  if (strict && !free_of_cycles(header.tree, node_count)) return HeaderStatus::BadTree;
  return HeaderStatus::Squeezed;
}
