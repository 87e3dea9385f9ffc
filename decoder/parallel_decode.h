// One large squeezed file decoded on several threads at once, for type,
// unvorn and the library's restore: the code stream is cut into chunks,
// each decoded by a worker from a guessed start (decoder/chunk_decode.h);
// a chunk is taken from where its guess meets, in bit and pre-coder state,
// the true end of the chunk before it, and decoded again from the true
// position where it does not. Only that matching and the handing on of
// restored bytes go in order; the bytes, their CR LF form and their sum are
// made in the workers (and, where the sink is a regular file written by
// position and the ordered thread has chunks to decode again itself, the
// writing is a writer thread's). What comes out is exactly what
// decode_block gives, damaged files included: the same bytes, the same
// status at the same place, nothing past it, and the input left where
// decode_block leaves it.
//
// The threads and the buffers belong to one call: memory is a few chunks
// per thread whatever the file's size, and the input is read with pread
// (or from memory), never mapped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/code_stream.h"
#include "decoder/squeezed_header.h"
#include "platform/streams/in_file.h"
#include "platform/threads/threads.h"

// Where restored bytes go, in order.
class RestoredSink {
 public:
  virtual ~RestoredSink() = default;
  // False stops the decoding (the caller then knows why).
  virtual bool put(const unsigned char* bytes, std::size_t size) = 0;
  // The input offset decoding has reached, now and then.
  virtual void reached(long long /*input_offset*/) {}
  // A regular file that a thread may write restored bytes to by position,
  // in place of put: its descriptor, with the file offset of the next byte
  // in `at`; -1 to have them put in order.
  virtual int positional(long long& /*at*/) { return -1; }
  // After writing by position: 0, or the errno of the failed write nearest
  // the start; the bytes in place end at file offset `end`.
  virtual void positional_done(int /*error*/, long long /*end*/) {}
};

struct ParallelSettings {
  std::size_t chunk_bytes = 128 * 1024;   // code-stream bytes per chunk
  std::size_t window_bytes = 256;         // where a chunk's guess may meet the chunk before
  std::size_t grid_bytes = 2048;          // between the marks where a missed chunk's decoding again may meet it
  std::size_t output_bytes = 320 * 1024;  // restored bytes a chunk holds before it is taken in parts
  // Code-stream bytes per thread at least: a thread costs its start and
  // its buffers' first touch, so a stream takes no more threads than it has
  // of these, and one with fewer than two is decoded as before.
  std::size_t least_input = 1024 * 1024;
  // Where the sink writes by position (RestoredSink::positional): once this
  // many bytes are restored and the ordered thread has decoded again at
  // least one in `writer_share` of them itself, a writer thread takes over
  // the writing (writer_share 0: from the first chunk on).
  std::uint64_t writer_after = 4 << 20;
  std::uint64_t writer_share = 32;
  // Test seam: the thread starts past this many are refused, as a host out
  // of threads refuses them.
  unsigned startable = ~0u;
};

// The most threads one decoding puts to work; never more than the code
// stream has chunks either.
constexpr unsigned MAX_DECODE_THREADS = MOST_THREADS_PER_FILE;

struct ParallelOutcome {
  DecodeStatus status = DecodeStatus::More;  // End, DataEnded, ReadError or RepeatAtStart
  std::uint64_t restored = 0;                // bytes handed to the sink
  std::uint16_t sum = 0;                     // their sum
  bool stopped = false;                      // the sink said stop
};

// Decodes the code stream that start_code_stream has just set `decoder` up
// for (from `header`, read from `in`) with `threads` threads, handing every
// restored byte to `sink`. False, having read nothing, when the stream is
// better decoded as before: one thread, a small or unseekable input, a tree
// that refers back to earlier nodes, not one thread started. True when done: `outcome` says how it
// ended, and `decoder` and `in` stand as decode_block leaves them at the end.
bool decode_in_parallel(Decoder& decoder, const SqueezedHeader& header, InFile& in, unsigned threads,
                        RestoredSink& sink, ParallelOutcome& outcome, const ParallelSettings& settings = {});
