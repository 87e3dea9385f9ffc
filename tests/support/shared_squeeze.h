// The one squeeze that the single-threaded tests, fuzzers and benchmarks
// share, as vorn keeps one for its run, and its state and passes under the
// names the engine's code gives them, so a test reads as the engine does.
// A test of two squeezes at once makes SqueezeEngine objects of its own.
#pragma once

#include <array>
#include <cstdint>

#include "encoder/code_packer.h"
#include "encoder/huffman_code.h"
#include "encoder/run_coder.h"
#include "encoder/squeeze_engine.h"
#include "squeezer/messages.h"

// Made once, on the heap: too large for a stack, and never freed.
inline SqueezeEngine& shared_squeeze() {
  static SqueezeEngine* const engine = new SqueezeEngine;
  return *engine;
}

inline std::uint16_t& input_checksum = shared_squeeze().checksum;
inline auto& node_weight = shared_squeeze().code.node_weight;
inline auto& node_depth = shared_squeeze().code.node_depth;
inline auto& left_child = shared_squeeze().code.left_child;
inline auto& right_child = shared_squeeze().code.right_child;
inline std::int16_t& tree_root = shared_squeeze().code.tree_root;
inline auto& code_length = shared_squeeze().code.code_length;
inline auto& code_bits = shared_squeeze().code.code_bits;

// The first pass with vorn's notes on standard error.
inline void first_pass(InFile& in) { first_pass(shared_squeeze(), in, VORN_PROGRESS); }
inline CodingResult second_pass(InFile& in, OutStream& out) { return second_pass(shared_squeeze(), in, out); }
// True when the last second pass met a symbol that has no code.
inline bool packer_met_uncoded_symbol() { return shared_squeeze().met_uncoded; }
// The input size from which the packer uses its pair tables, for the files that follow.
inline void pack_pairs_from(long long input_size) { shared_squeeze().packer.pairs_from = input_size; }
// The header as vorn writes it: a failed write ends the program.
inline void write_header(OutStream& out, const char* name) {
  if (!write_header(out, shared_squeeze(), name)) write_error_exit();
}

// The first pass's counting, in pairs where the packer would use its pair
// tables for this input (pack_pairs_from), as analyze_input counts.
inline void count_symbols(InFile& in, std::array<std::uint16_t, SYMBOL_COUNT>& counts) {
  SqueezeEngine& e = shared_squeeze();
  const bool pairs = in_size(in) >= e.packer.pairs_from;
  count_symbols(in, e.tally, e.pre, e.checksum, counts, pairs ? e.packer.tables.pair_bits.data() : nullptr);
}
inline void clear_tree() { clear_tree(shared_squeeze().code); }
inline void scale_weights(std::uint16_t ceiling) { scale_weights(shared_squeeze().code, ceiling); }
inline bool is_heavier(int a, int b) { return is_heavier(shared_squeeze().code, a, b); }
