// The analysis pass: counts the pre-coded symbols of a file, builds a
// Huffman tree over those that occur and derives a code of at most
// MAX_CODE_BITS bits for each. When a code would be longer, the counts are
// scaled down under a falling ceiling and the tree is built again.
//
// The node table and the code table exist once and serve one file at a time;
// after analyze_input they stay as they are until the next file's analysis,
// for the header writer and the packer.
#pragma once

#include <array>
#include <cstdint>

#include "format/squeezed_format.h"
#include "platform/in_file.h"

// Node table: entries 0 to 255 are the leaves of the byte values, 256 the leaf
// of EOF_SYMBOL, FIRST_INNER_NODE upward the inner nodes in the order made.
constexpr int NODE_TABLE_SIZE = 513;
constexpr int FIRST_INNER_NODE = 257;
constexpr std::int16_t NO_CHILD = -1;

// Leaf: occurrence count, later scaled; inner node: the 16-bit sum of its children's.
extern std::array<std::uint16_t, NODE_TABLE_SIZE> node_weight;
// Height of the node's subtree: 0 for a leaf.
extern std::array<std::int16_t, NODE_TABLE_SIZE> node_depth;
// The children taken on branch bit 0 and 1; NO_CHILD for both at a leaf.
extern std::array<std::int16_t, NODE_TABLE_SIZE> left_child;
extern std::array<std::int16_t, NODE_TABLE_SIZE> right_child;
// The root once the tree is built: the last inner node made, or leaf 256
// (EOF_SYMBOL) alone for an empty input.
extern std::int16_t tree_root;

// Code table: the number of bits of each symbol's code (0: no code) and the
// code itself, the branch at the root in bit 0, bits above the length 0.
extern std::array<std::int16_t, SYMBOL_COUNT> code_length;
extern std::array<std::uint16_t, SYMBOL_COUNT> code_bits;

// The weight ceiling of the first attempt; it halves with every further one.
constexpr std::uint16_t INITIAL_CEILING = 0xFFFF;

// The live list: node indices kept as a binary heap, lightest on top.
using LiveList = std::array<std::int16_t, SYMBOL_COUNT>;

// The analysis: reads the input to its end through the pre-coder, counting
// its symbols, and builds the tree and a code of 1 to 16 bits for every
// symbol that occurs. Writes "analyzing, " and one
// "vorn: *** rescaling ***, " per further attempt on standard error.
void analyze_input(InFile& in);

// Every entry: weight and depth 0, no children.
void clear_tree();

// Scales the leaf weights so that no weight sum exceeds the ceiling, keeping
// every non-zero weight at 1 or more.
void scale_weights(std::uint16_t ceiling);

// Orders list[0..n-1] as a heap.
void build_heap(LiveList& list, int n);

// Moves list[top] down until neither child in list[..bottom] is lighter.
void sift_down(LiveList& list, int top, int bottom);

// Whether node a is heavier than node b: more weight, or equal weight and deeper.
bool is_heavier(int a, int b);

// Combines the n heaped nodes into the tree, inner nodes from
// FIRST_INNER_NODE upward, and sets tree_root.
void build_tree(LiveList& list, int n);

// The larger of two values.
std::int16_t larger_of(std::int16_t a, std::int16_t b);

// Every code_length to 0; code_bits are left as they are.
void clear_code_lengths();

// Fills the code table for the leaves below node x, which lies at depth d;
// 0, or -1 at the first leaf (left first) whose code would exceed 16 bits.
int assign_codes(int d, int x);
