// The two passes over a large input on several threads, with the bytes of
// the passes on one thread (squeeze_passes.h).
//
// The caller's thread finds where each chunk ends from a look at a few
// bytes before its nominal end, and hands it to the workers through a
// window of chunk slots; each worker reads its chunk where it lies
// (pread, or straight from a file in memory) and pre-codes it on its own. A
// chunk begins only where the pre-coder carries nothing over: after a byte
// that differs from the one before it, after a REPEAT_MARK (always escaped
// alone), or a whole number of MAX_RUN bytes into a run that begins at such
// a place. So the pre-coded stream of the input is the pre-coded streams of
// its chunks one after another. A file that gives a worker fewer bytes than
// the caller's thread found in it has changed while it was read.
//
// First pass: each worker counts the symbols of its chunks; the counts are
// added and then stopped at 65535, which gives what stopping every single
// count gives, and the checksum is the 16-bit sum of the chunks' sums.
// Second pass: each chunk is packed into a bit buffer of its own from bit 0;
// the caller's thread joins the buffers in order at their exact bit offsets
// onto the output, then adds the code of EOF_SYMBOL. Where the output is a
// regular file written by position, the workers themselves find the chunks'
// ends and work out each chunk's place (its byte offset and the bits of the
// byte it shares with the chunk before) once the chunk before is done, one
// worker at a time, in order, and a worker shifts the chunk into place and
// writes it there; the file's blocks are reserved a few MiB ahead of the
// writes (its size untouched), and what is reserved past its end is given
// back when the pass is over. A failed write shows where the buffered
// joining's would. A pipe, a terminal, a sink or an output opened to
// append keeps the buffered joining.
//
// Memory is each worker's room (the chunk it reads, about chunk_size
// bytes, twice that in the first pass, and its staging room) and, in the
// second pass, the window's bit buffers (threads + 2), whatever the input's
// size; the file is never mapped. What most chunks pack to is made
// resident as the window is first filled, so the figure is much the same
// for any large input; the pages a chunk of noise writes past it are given
// back. The threads are started for the pass and ended before it returns;
// they take none of the signals the program handles.
#pragma once

#include "encoder/run_coder.h"
#include "encoder/squeeze_engine.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"

// Whether the passes over `in` are shared among threads under the plan.
bool use_chunks(const ThreadPlan& plan, const InFile& in);

// The first pass over chunks: the checksum from 0, the counts, the code.
// False, with nothing read, when the threads or their memory cannot be had:
// the caller then runs the pass on its own thread.
bool first_pass_in_chunks(SqueezeEngine& engine, InFile& in, const SqueezeProgress& progress);

// The second pass over chunks, with second_pass's results. False in
// `started`, with nothing read or written, when the threads or their
// memory cannot be had.
CodingResult second_pass_in_chunks(SqueezeEngine& engine, InFile& in, OutStream& out, bool& started);

// The rule for where a chunk ends, on a buffer of `size` bytes whose first
// byte is a place where a chunk may begin: the last such place after it, or
// `size` when the buffer ends the input. What is left (fewer than MAX_RUN
// bytes) begins the next chunk. (The reader applies it to the bytes before
// a chunk's nominal end.)
//
// The places: where the run that ends the buffer begins (after a different
// byte, after a REPEAT_MARK, or at the buffer's start, each a place where
// the pre-coder starts afresh; last_run_start), and every MAX_RUN-th byte
// of that run after it (cut_in_run).
std::size_t chunk_length(const std::uint8_t* data, std::size_t size, bool input_ended);
std::size_t last_run_start(const std::uint8_t* data, std::size_t size);
constexpr std::size_t cut_in_run(std::size_t run_start, std::size_t size) {
  return run_start + (size - run_start) / MAX_RUN * MAX_RUN;
}
