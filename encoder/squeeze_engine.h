// One squeeze: everything the engine keeps while it turns one input into a
// squeezed file, in one object. Nothing of the engine lives outside it, so
// two squeezes (two objects) can run at once on two threads.
//
// The object is large (the pair tables alone are 320 KiB) and allocates
// nothing itself: keep it in static storage or on the heap, not on a
// thread's stack. Its tables need no initialisation; the passes
// (squeeze_passes.h) set up whatever they read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoder/code_packer.h"
#include "encoder/huffman_code.h"
#include "encoder/run_coder.h"
#include "encoder/symbol_counts.h"

// How the passes may share a large input among threads (chunk_passes.h).
// The threads are the caller's to give: the passes start them and have
// ended them again before they return; nothing is kept between passes.
// A pass starts no more than MOST_THREADS_PER_FILE, nor more than the
// input has chunks, whatever `threads` asks.
struct ThreadPlan {
  unsigned threads = 1;  // 1: every input on the caller's thread alone
  // Inputs of this size and more are shared out in chunks of about
  // chunk_size bytes (test seams: small values make small inputs do so).
  long long from_size = 4 << 20;
  std::size_t chunk_size = 256 << 10;
  // Test seam: the thread starts past this many are refused, as a host
  // out of threads refuses them.
  unsigned startable = ~0u;
};

struct SqueezeEngine {
  // The 16-bit wrapping sum of every raw byte read. The first pass starts it
  // at 0, and its value after that pass is what the header stores.
  std::uint16_t checksum = 0;
  // The last second pass met a symbol without a code.
  bool met_uncoded = false;
  // The last first pass over chunks found the input shorter than it had
  // just been: it changed while it was read (the input's error is set too).
  bool first_pass_short = false;
  PreCoder pre;       // the run-length pre-coder's staging room
  SymbolTally tally;  // the symbol counts of the first pass
  HuffmanCode code;   // the tree and the code table
  CodePacker packer;  // the second pass's packer and its tables
  ThreadPlan plan;
};
