// The work on one chunk, on a worker's thread: pre-coded a piece at a time,
// then counted (first pass) or packed into the chunk's own bit buffer from
// bit 0 (second pass), with the 16-bit sum of its bytes.
#pragma once

#include "encoder/chunk_pipeline.h"
#include "encoder/code_packer.h"

namespace chunk_passes {

void count_chunk(Slot& s, Worker& w);

void pack_chunk(Slot& s, Worker& w, const PackTables& tables, bool pairs);

}  // namespace chunk_passes
