// The two passes of the squeeze engine over one file, the one sequence that
// vorn, its tests, fuzzers and benchmarks all run:
//
//   first_pass (input)                  checksum from 0, analysis, code table
//   write_header (output, name)
//   second_pass (input, output)         code stream, then the checks
//   write_stamp_trailer (output, stamp)
//
// The engine opens no file: the caller hands it the input at its first
// byte for each pass, opened again or rewound.
#pragma once

#include "platform/in_file.h"
#include "platform/out_stream.h"

enum class CodingResult {
  Done,
  WriteFailed,   // a code-stream byte could not be written; the output is in its error state
  ReadFailed,    // the input could not be read to its end
  InputChanged,  // the input is not the one analysed: its code stream would not restore it
};

// Sets input_checksum to 0 and analyses the input to its end (analyze_input).
void first_pass(InFile& in);

// Codes the input to its end onto the output, after its header, and tells
// whether the code stream is the analysed input's.
CodingResult second_pass(InFile& in, OutStream& out);

// True when the last second pass met a symbol that has no code.
bool packer_met_uncoded_symbol();
