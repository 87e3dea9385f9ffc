// The squeeze engine: one SqueezeEngine object per squeeze, the counts of
// the pre-coded symbols, the writers of the header and the stamp trailer,
// and the two passes over one file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "encoder/code_packer.h"
#include "encoder/huffman_code.h"
#include "encoder/run_coder.h"
#include "encoder/squeeze_progress.h"
#include "format/dos_stamp.h"
#include "format/squeezed_format.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"

// Counting the pre-coded symbols of a whole input, a block at a time.
//
// Fast path: the four-table tally is held to the counts of the model's
// pre-coded stream (tests/model/byte_coder.h) by squeeze_model_fuzz and
// tests/unit/engine_symbol_counts_test.cc.

constexpr int TALLY_TABLES = 4;

// Counts of one block. Neighbouring bytes go to different tables, so equal
// bytes in a row do not wait on each other's increment; the tables are
// merged after every block, long before a 32-bit count could wrap. Part of
// a squeeze's object, so the tables are not on the stack.
struct SymbolTally {
  std::array<std::array<std::uint32_t, SYMBOL_COUNT>, TALLY_TABLES> tables;

  void add(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + TALLY_TABLES <= n; i += TALLY_TABLES) {
      ++tables[0][p[i]];
      ++tables[1][p[i + 1]];
      ++tables[2][p[i + 2]];
      ++tables[3][p[i + 3]];
    }
    for (; i < n; ++i) ++tables[0][p[i]];
  }

  // The same two symbols at a time, one count for each pair in `pairs`
  // (PAIR_COUNT counts, indexed as the packer's pair tables are): half the
  // increments, which is what the counting waits on. An odd last symbol is
  // counted alone.
  void add_pairs(std::uint32_t* pairs, const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) ++pairs[load_pair(p + i)];
    if (i < n) ++tables[0][p[i]];
  }
};

// Reads the input to its end through the pre-coder, adds every raw byte to
// `checksum` and gives each symbol's count, stopped at 65535, with 1 for
// EOF_SYMBOL: the leaf weights the code is built from. With `pairs` (room
// for PAIR_COUNT counts, whatever it holds) the symbols are counted in pairs
// there; the counts are the same.
void count_symbols(InFile& in, SymbolTally& tally, PreCoder& pre, std::uint16_t& checksum,
                   std::array<std::uint16_t, SYMBOL_COUNT>& counts, std::uint32_t* pairs = nullptr);

// One squeeze: everything the engine keeps while it turns one input into a
// squeezed file, in one object. Nothing of the engine lives outside it, so
// two squeezes (two objects) can run at once on two threads.
//
// The object is large (the pair tables alone are 320 KiB) and allocates
// nothing itself: keep it in static storage or on the heap, not on a
// thread's stack. Its tables need no initialisation; the passes
// (squeeze_passes.h) set up whatever they read.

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
  // The second pass's packer and its tables. A first pass over an input large
  // enough for the pair tables counts its pairs of symbols in the table of
  // their joined codes, which the second pass makes afresh.
  CodePacker packer;
  ThreadPlan plan;
};

// The writers of a squeezed file's header and stamp trailer.
//
// The header is magic, checksum, stored name, node count and the decode tree
// (the inner nodes of the analysis, root first); the code stream between
// them comes from the packer (code_packer.h). The writers answer whether the
// stream took every byte and stop at the first it did not; what a failed
// write means is the program's to say.

// Writes the header for the analysed file: MAGIC_SQUEEZED, the checksum of
// the first pass, the stored name as given and its NUL, the node count and
// the node records. False on a failed write (put_squeezed_byte and
// put_squeezed_word tell which). Which name is stored (vorn drops a drive
// prefix) is the caller's to choose.
bool write_header(OutStream& out, const HuffmanCode& code, std::uint16_t checksum, const char* stored_name);

// Writes the stamp trailer: MAGIC_STAMP, the date word, the time word and
// the check word. False on a failed write.
bool write_stamp_trailer(OutStream& out, const DosStamp& stamp);

// The two passes of the squeeze engine over one file, the one sequence that
// vorn, its tests, fuzzers and benchmarks all run on a SqueezeEngine:
//
//   first_pass (engine, input, progress)     checksum from 0, analysis, code table
//   write_header (output, code, checksum, name)
//   second_pass (engine, input, output)      code stream, then the checks
//   write_stamp_trailer (output, stamp)
//
// The engine opens no file: the caller hands it the input at its first
// byte for each pass, opened again or rewound. It prints nothing and never
// ends the program: notes go to `progress`, outcomes come back as results.

enum class CodingResult {
  Done,
  WriteFailed,   // a code-stream byte could not be written; the output is in its error state
  ReadFailed,    // the input could not be read to its end
  InputChanged,  // the input is not the one analysed: its code stream would not restore it
};

// Reads the input to its end through the pre-coder, counting its symbols;
// tells SqueezeNote::Analyzing, then builds the code (build_code).
void analyze_input(SqueezeEngine& engine, InFile& in, const SqueezeProgress& progress);

// Sets the checksum to 0 and analyses the input to its end (analyze_input),
// on the threads of the engine's plan when the input is large enough
// (chunk_passes.h); the results are the same.
void first_pass(SqueezeEngine& engine, InFile& in, const SqueezeProgress& progress);

// Codes the input to its end onto the output, after its header, and tells
// whether the code stream is the analysed input's; on the plan's threads
// too, with the same bytes.
CodingResult second_pass(SqueezeEngine& engine, InFile& in, OutStream& out);

// Writes the header of the file the engine analysed last.
inline bool write_header(OutStream& out, const SqueezeEngine& engine, const char* name) {
  return write_header(out, engine.code, engine.checksum, name);
}
