#include "decoder/member_restore.h"

#include "format/squeezed_format.h"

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
  while (status == DecodeStatus::More) {
    unsigned char* room = nullptr;
    const std::size_t lent = sink.lend(&room);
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
        r.status = DecodeStatus::More;
        return r;
      }
    }
    sink.block_done(offset_of(in));
  }
  r.status = status;
  if (status == DecodeStatus::End && o.trailer) r.trailer = read_stamp_trailer(in);
  return r;
}
