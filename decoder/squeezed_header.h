// Reading a squeezed file's header: magic, checksum, stored name, node count
// and decode tree, in the order the format lays them out.
//
// Two modes share one reader. Lenient reads as type always has: a file that
// ends inside the magic or the stored name is not squeezed, a missing byte
// later in the header reads as 0xFF, and references back to earlier nodes are
// allowed (they only make the walk take bits without ending a symbol). Strict
// is for restoring exact bytes: any end of data inside the header is a
// truncation, and a decode tree must also be free of cycles.
#pragma once

#include <array>
#include <cstdint>

#include "format/squeezed_format.h"
#include "platform/streams/in_file.h"

enum class ReadMode { Lenient, Strict };

// A node's two child references: [0] followed on a 0 bit (left), [1] on a
// 1 bit (right). Indexing by the bit keeps the walk free of a branch per bit.
using TreeNode = std::array<std::int16_t, 2>;
using DecodeTree = std::array<TreeNode, MAX_TREE_NODES>;

// The reference stored for EOF_SYMBOL's leaf (0xFEFF).
constexpr std::int16_t EOF_REFERENCE = leaf_reference(EOF_SYMBOL);

struct SqueezedHeader {
  std::uint16_t checksum = 0;               // as stored; the reader never checks it
  char stored_name[STORED_NAME_SIZE] = {};  // NUL-ended, at most 127 bytes
  int node_count = 0;                       // 0 to MAX_TREE_NODES once read
  // Nodes 0 to node_count - 1 are loaded anew for each file; the rest keep
  // what an earlier file put there but are never reached, since every
  // reference of an accepted tree stays below node_count.
  DecodeTree tree{};
};

enum class HeaderStatus {
  Squeezed,     // header read; the input stands at the first code-stream byte
  NoInput,      // the input ended before its first byte
  NotSqueezed,  // no MAGIC_SQUEEZED (lenient: also a file ending inside the stored name)
  Truncated,    // strict: the input ended inside the header after the magic
  NameTooLong,  // strict: no NUL within the 128-byte name buffer
  BadTreeSize,  // node count below 0 or above MAX_TREE_NODES
  BadTree,      // a reference outside the loaded nodes or the symbols; strict: a cycle
  ReadError,    // reading the input failed
};

// Reads one header from the current position of `in` into `header`.
// Nothing is printed and nothing is rewound: the caller decides what a status
// means to its user (type lists a file that is not squeezed plain).
HeaderStatus read_squeezed_header(InFile& in, ReadMode mode, SqueezedHeader& header);
