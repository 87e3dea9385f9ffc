// The one member engine: a member whose header has just been read restored
// (code stream, byte sum, stamp trailer), the one reader of the stamp
// trailer, and why a strict restore stops, in unvorn's words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/code_stream.h"
#include "decoder/parallel_decode.h"
#include "decoder/squeezed_header.h"
#include "platform/streams/in_file.h"

// Why a strict restore stops, in the words unvorn reports and the library
// gives as a reason: one text for each failure, kept in one place.

// A header that could not be read; "" for Squeezed.
const char* header_failure_text(HeaderStatus status);

// A code stream that did not reach its end symbol; "" for More, End and NeedsInput.
const char* decode_failure_text(DecodeStatus status);

// "checksum mismatch: stored 0x1234, restored 0x5678", into `text`.
void checksum_failure_text(char* text, std::size_t size, std::uint16_t stored, std::uint16_t restored);

// Bytes after the members that are neither padding nor a member.
constexpr const char* TRAILING_DATA_TEXT = "trailing garbage ignored";

// The stamp trailer after a squeezed file's code stream: MAGIC_STAMP, the
// DOS date and time words, and their check word. A restore goes on without
// it (the data has its own checksum); only the file's time is then not set.
//
// The one reader of it, for unvorn and the library alike. Whether sound
// words name a real instant is the caller's question (the host's calendar).

enum class TrailerStatus {
  Sound,    // magic and check word right
  Missing,  // the input ended, or the next squeezed file begins, where it should be
  Damaged,  // eight bytes there, but the magic or the check word is wrong; or
            // fewer than eight before the input's end
  BadDate,  // sound, but the words hold no valid date and time (set by the caller)
  NoTime,   // sound, with zero words: no time was stored (no_time_stored)
};

struct StampTrailer {
  TrailerStatus status = TrailerStatus::Missing;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
};

// Whether the trailer is worth a warning: any but a sound one, or one
// that says no time was stored.
inline bool trailer_is_faulty(const StampTrailer& t) {
  return t.status != TrailerStatus::Sound && t.status != TrailerStatus::NoTime;
}

// The warning a faulty trailer earns, in unvorn's words; "" for a sound
// one and for one that says no time was stored.
const char* trailer_warning_text(TrailerStatus status);

// Reads the trailer at the input's position. A first byte that begins a
// squeezed file (0x76) is left in the input, so a file squeezed without a
// trailer does not swallow the next one.
StampTrailer read_stamp_trailer(InFile& in);

// Restoring one member whose header has just been read: the code stream
// (on threads where the input is positional and large), the byte sum and
// the stamp trailer, into a result with status, sum, size and stamp. The
// one place type, unvorn and the library restore a member through; the push
// restorer (push_restorer.h) drives the same decoder calls from input pushed
// in pieces.
//
// Lenient (type: a DOS text stream, no trailer, the last byte carried on)
// and strict (unvorn and the library: raw bytes, checked) are options.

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
