// Restoring one member whose header has just been read: the code stream
// (on threads where the input is positional and large), the byte sum and
// the stamp trailer, into a result with status, sum, size and stamp. The
// one place type, unvorn and the library restore a member through; the push
// restorer (push_restorer.h) drives the same decoder calls from input pushed
// in pieces.
//
// Lenient (type: a DOS text stream, no trailer, the last byte carried on)
// and strict (unvorn and the library: raw bytes, checked) are options.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/code_stream.h"
#include "decoder/parallel_decode.h"
#include "decoder/squeezed_header.h"
#include "decoder/stamp_trailer.h"
#include "platform/streams/in_file.h"

// Where a member's restored bytes go. Beside put (a block, or the threads'
// pieces) and reached (the threads' progress), a sink with a buffer of its
// own may lend room to decode straight into.
class MemberSink : public RestoredSink {
 public:
  // Room to decode into: its start in *room and its size, at least 64
  // bytes; 0 to have the bytes put from the engine's block.
  virtual std::size_t lend(unsigned char** /*room*/) { return 0; }
  // `size` bytes were decoded into the room lent.
  virtual void placed(std::size_t /*size*/) {}
  // On one thread, the input offset reached after each block.
  virtual void block_done(long long /*input_offset*/) {}
};

constexpr std::size_t MEMBER_BLOCK_SIZE = 64 * 1024;

// One restore's state beside the input: the decoder and the block that
// restored bytes are decoded into. Large: callers keep it out of the stack.
struct MemberWork {
  Decoder decoder;
  unsigned char block[MEMBER_BLOCK_SIZE];
};

struct MemberOptions {
  ReadMode mode = ReadMode::Strict;
  RestoredForm form = RestoredForm::Raw;
  unsigned threads = 1;  // 1: the caller's thread only
  bool trailer = true;   // read the stamp trailer after the end symbol
};

struct MemberResult {
  // End, DataEnded, RepeatAtStart or ReadError; More where the sink said stop.
  DecodeStatus status = DecodeStatus::More;
  std::uint16_t sum = 0;       // of the restored bytes (strict only)
  std::uint64_t restored = 0;  // bytes handed to the sink
  StampTrailer trailer;        // read after End when asked for
  bool stopped() const { return status == DecodeStatus::More; }
};

// Restores the member whose header `header` read_squeezed_header has just
// read from `in`. The input is left where decode_block leaves it after the
// end symbol, or past the trailer when one was read.
MemberResult restore_member_body(MemberWork& work, const SqueezedHeader& header, InFile& in,
                                 const MemberOptions& options, MemberSink& sink);
