// One squeeze: everything the engine keeps while it turns one input into a
// squeezed file, in one object. Nothing of the engine lives outside it, so
// two squeezes (two objects) can run at once on two threads.
//
// The object is large (the pair tables alone are 320 KiB) and allocates
// nothing itself: keep it in static storage or on the heap, not on a
// thread's stack. Its tables need no initialisation; the passes
// (squeeze_passes.h) set up whatever they read.
#pragma once

#include <cstdint>

#include "encoder/code_packer.h"
#include "encoder/huffman_code.h"
#include "encoder/run_coder.h"
#include "encoder/symbol_counts.h"

struct SqueezeEngine {
  // The 16-bit wrapping sum of every raw byte read. The first pass starts it
  // at 0, and its value after that pass is what the header stores.
  std::uint16_t checksum = 0;
  // The last second pass met a symbol without a code.
  bool met_uncoded = false;
  PreCoder pre;       // the run-length pre-coder's staging room
  SymbolTally tally;  // the symbol counts of the first pass
  HuffmanCode code;   // the tree and the code table
  CodePacker packer;  // the second pass's packer and its tables
};
