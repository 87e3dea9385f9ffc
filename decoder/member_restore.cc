/*
 * Restores one squeezed member: decodes its code stream into a sink, reads the stamp that may
 * follow, and words the outcomes as messages. restore_member_body readies the decoder from a
 * header already read, offers the stream to decode_in_parallel, and decodes whatever is left block
 * by block. All steps share the input's position, so header, code stream and trailer must be read
 * in that order.
 */
#include "decoder/member_restore.h"

#include <cstdio>

#include "format/dos_stamp.h"
#include "format/squeezed_format.h"
#include "format/squeezed_words.h"

// ReadError leaves the switch for the last return, as would a value outside the enum.
const char* header_failure_text(HeaderStatus status) {
  switch (status) {
    case HeaderStatus::Squeezed: return "";
    case HeaderStatus::NoInput:
    case HeaderStatus::NotSqueezed: return "not in squeezed format";
    case HeaderStatus::Truncated: return "truncated header";
    case HeaderStatus::NameTooLong: return "stored name longer than 127 bytes";
    case HeaderStatus::BadTreeSize: return "invalid decode tree size";
    case HeaderStatus::BadTree: return "invalid decode tree";
    case HeaderStatus::ReadError: break;
  }
  return "read error";
}

const char* decode_failure_text(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::DataEnded: return "truncated code stream";
    case DecodeStatus::RepeatAtStart: return "repeat before the first byte";
    case DecodeStatus::ReadError: return "read error";
    case DecodeStatus::More:
    case DecodeStatus::End:
    case DecodeStatus::NeedsInput: break;
  }
  return "";
}

// The whole text takes 49 characters and a terminator, so 50 bytes hold it; snprintf cuts it to
// fit a smaller size.
void checksum_failure_text(char* text, std::size_t size, std::uint16_t stored, std::uint16_t restored) {
  std::snprintf(text, size, "checksum mismatch: stored 0x%04x, restored 0x%04x", static_cast<unsigned>(stored),
                static_cast<unsigned>(restored));
}

const char* trailer_warning_text(TrailerStatus status) {
  switch (status) {
    case TrailerStatus::Missing: return "missing stamp trailer";
    case TrailerStatus::Damaged: return "damaged stamp trailer";
    case TrailerStatus::BadDate: return "invalid date in the stamp trailer";
    case TrailerStatus::Sound:
    case TrailerStatus::NoTime: break;
  }
  return "";
}

StampTrailer read_stamp_trailer(InFile& in) {
  StampTrailer t;
  unsigned char bytes[STAMP_TRAILER_SIZE];
  int first = in_get(in);
  if (first == END_OF_INPUT) return t;
  // The low byte of the squeezed magic here is taken as the start of a following file, so no stamp
  // is read.
  if (first == (MAGIC_SQUEEZED & 0xFF)) {
    // The byte came from the buffer just now, so it can be handed back.
    --in.pos;
    return t;
  }
  bytes[0] = static_cast<unsigned char>(first);
  for (int i = 1; i < STAMP_TRAILER_SIZE; ++i) {
    int c = in_get(in);
    if (c == END_OF_INPUT) {
      // The bytes read so far stay consumed.
      t.status = TrailerStatus::Damaged;
      return t;
    }
    bytes[i] = static_cast<unsigned char>(c);
  }
  if (!read_stamp_words(bytes, t.date, t.time))
    t.status = TrailerStatus::Damaged;
  else
    t.status = no_time_stored(t.date, t.time) ? TrailerStatus::NoTime : TrailerStatus::Sound;
  return t;
}

namespace {

long long offset_of(const InFile& in) { return in.buffer_offset + static_cast<long long>(in.pos); }

}  // namespace

MemberResult restore_member_body(MemberWork& w, const SqueezedHeader& header, InFile& in, const MemberOptions& o,
                                 MemberSink& sink) {
  MemberResult r;
  const bool strict = o.mode == ReadMode::Strict;
  start_code_stream(w.decoder, header, o.mode, in, o.form);
  ParallelOutcome outcome;
  DecodeStatus status = DecodeStatus::More;
  if (decode_in_parallel(w.decoder, header, in, o.threads, sink, outcome)) {
    r.restored = outcome.restored;
    r.sum = outcome.sum;
    if (outcome.stopped) return r;
    status = outcome.status;
    sink.reached(offset_of(in));
  }
  // A parallel run that ended with a status other than More skips this loop.
  while (status == DecodeStatus::More) {
    unsigned char* room = nullptr;
    const std::size_t lent = sink.lend(&room);
    // Lent room is decoded into directly, without a copy through w.block. In text form it must be
    // at least 2 bytes, or decode_block places nothing and answers More again.
    const DecodeResult d =
        lent > 0 ? decode_block(w.decoder, in, room, lent) : decode_block(w.decoder, in, w.block, MEMBER_BLOCK_SIZE);
    status = d.status;
    r.restored += d.count;
    if (lent > 0) {
      if (strict) r.sum = add_to_sum(r.sum, room, d.count);
      sink.placed(d.count);
    } else {
      if (strict) r.sum = add_to_sum(r.sum, w.block, d.count);
      if (d.count > 0 && !sink.put(w.block, d.count)) {
        // The sink refused the block, yet r.restored already counts it; More tells this stop from
        // a finished stream.
        r.status = DecodeStatus::More;
        return r;
      }
    }
    sink.block_done(offset_of(in));
  }
  r.status = status;
  // Only after the end symbol does the input stand at the trailer's first byte.
  if (status == DecodeStatus::End && o.trailer) r.trailer = read_stamp_trailer(in);
  return r;
}
