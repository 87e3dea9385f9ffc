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
#pragma once

#include "encoder/code_writer.h"
#include "encoder/squeeze_engine.h"
#include "encoder/squeeze_progress.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"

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
