// Building the Huffman code of one file: a tree over the symbols that occur
// and a code of at most MAX_CODE_BITS bits for each. When a code would be
// longer, the weights are scaled down under a falling ceiling and the tree is
// built again.
//
// The node table and the code table are one HuffmanCode, part of a squeeze's
// object; after build_code they stay as they are until the next file's
// analysis, for the header writer and the packer.
#pragma once

#include <array>
#include <cstdint>

#include "encoder/squeeze_progress.h"
#include "format/squeezed_format.h"

// Node table: entries 0 to 255 are the leaves of the byte values, 256 the leaf
// of EOF_SYMBOL, FIRST_INNER_NODE upward the inner nodes in the order made.
constexpr int NODE_TABLE_SIZE = 513;
constexpr int FIRST_INNER_NODE = 257;
constexpr std::int16_t NO_CHILD = -1;

// The weight ceiling of the first attempt; it halves with every further one.
constexpr std::uint16_t INITIAL_CEILING = 0xFFFF;

// The live list: node indices kept as a binary heap, lightest on top.
using LiveList = std::array<std::int16_t, SYMBOL_COUNT>;

struct HuffmanCode {
  // Leaf: occurrence count, later scaled; inner node: the 16-bit sum of its children's.
  std::array<std::uint16_t, NODE_TABLE_SIZE> node_weight;
  // Height of the node's subtree: 0 for a leaf.
  std::array<std::int16_t, NODE_TABLE_SIZE> node_depth;
  // The children taken on branch bit 0 and 1; NO_CHILD for both at a leaf.
  std::array<std::int16_t, NODE_TABLE_SIZE> left_child;
  std::array<std::int16_t, NODE_TABLE_SIZE> right_child;
  // The root once the tree is built: the last inner node made, or leaf 256
  // (EOF_SYMBOL) alone for an empty input.
  std::int16_t tree_root;

  // Code table: the number of bits of each symbol's code (0: no code) and
  // the code itself, the branch at the root in bit 0, bits above the length 0.
  std::array<std::int16_t, SYMBOL_COUNT> code_length;
  std::array<std::uint16_t, SYMBOL_COUNT> code_bits;

  // Working room of the build: the heap, and the branch bits of the path
  // being walked while codes are assigned.
  LiveList live;
  std::uint16_t path_bits;
};

// Builds the tree and a code of 1 to 16 bits for every symbol whose count
// is not 0; tells SqueezeNote::Rescaling before every attempt after the first.
void build_code(HuffmanCode& h, const std::array<std::uint16_t, SYMBOL_COUNT>& counts, const SqueezeProgress& progress);

// Every entry: weight and depth 0, no children.
void clear_tree(HuffmanCode& h);

// Scales the leaf weights so that no weight sum exceeds the ceiling, keeping
// every non-zero weight at 1 or more.
void scale_weights(HuffmanCode& h, std::uint16_t ceiling);

// Whether node a is heavier than node b: more weight, or equal weight and deeper.
bool is_heavier(const HuffmanCode& h, int a, int b);

// The larger of two values.
std::int16_t larger_of(std::int16_t a, std::int16_t b);
