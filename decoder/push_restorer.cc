#include "decoder/push_restorer.h"

#include <cstdio>
#include <cstring>

#include "decoder/member_restore.h"
#include "format/dos_stamp.h"
#include "format/squeezed_format.h"

namespace {

constexpr int MAGIC_FIRST = MAGIC_SQUEEZED & 0xFF;

bool is_padding(int c) { return c == 0x00 || c == 0x1A; }

}  // namespace

void PushRestorer::reset() {
  phase_ = Phase::Header;
  stopped_ = PushAnswer::More;
  first_ = true;
  step_start_ = member_start_ = 0;
  member_ = PushedMember{};
  reason_[0] = '\0';
  in_open_descriptor(in_, -1);  // no descriptor: the buffer holds only what steps put in
}

std::size_t PushRestorer::take(const unsigned char* in, std::size_t in_size, std::size_t& used, std::size_t most) {
  std::size_t n = in_size - used;
  if (n > IN_BUFFER_SIZE - in_.len) n = IN_BUFFER_SIZE - in_.len;
  if (n > most) n = most;
  if (n > 0) std::memcpy(in_.buffer + in_.len, in + used, n);
  in_.len += n;
  used += n;
  return n;
}

void PushRestorer::drop_before(std::size_t keep) {
  if (keep == 0) return;
  std::memmove(in_.buffer, in_.buffer + keep, in_.len - keep);
  in_.buffer_offset += static_cast<long long>(keep);
  in_.len -= keep;
  in_.pos = in_.pos > keep ? in_.pos - keep : 0;
}

void PushRestorer::give_back(std::size_t from, std::size_t& used) {
  // Bytes an earlier step took stay: they were counted there.
  const long long first_own = step_start_ - in_.buffer_offset;
  if (static_cast<long long>(from) < first_own) from = first_own > 0 ? static_cast<std::size_t>(first_own) : 0;
  if (from >= in_.len) return;
  used -= in_.len - from;
  in_.len = from;
  if (in_.pos > in_.len) in_.pos = in_.len;
}

PushAnswer PushRestorer::stop(PushAnswer answer, const char* why) {
  phase_ = Phase::Stopped;
  stopped_ = answer;
  std::snprintf(reason_, sizeof reason_, "%s", why);
  return answer;
}

PushAnswer PushRestorer::step(const unsigned char* in, std::size_t in_size, std::size_t& used, unsigned char* out,
                              std::size_t capacity, std::size_t& made, bool end_of_input) {
  used = made = 0;
  if (phase_ == Phase::Between) {  // the next step begins the next member
    member_ = PushedMember{};
    reason_[0] = '\0';
  }
  step_start_ = offset_of(in_.len);
  for (;;) {
    Turn turn;
    switch (phase_) {
      case Phase::Header: turn = header_phase(in, in_size, used, end_of_input); break;
      case Phase::Code: turn = code_phase(in, in_size, used, out, capacity, made, end_of_input); break;
      case Phase::Trailer: turn = trailer_phase(in, in_size, used, end_of_input); break;
      case Phase::Between:
      case Phase::Padding: turn = after_member(in, in_size, used, end_of_input); break;
      case Phase::Stopped: return stopped_;
    }
    if (turn) return *turn;
  }
}

PushRestorer::Turn PushRestorer::header_phase(const unsigned char* in, std::size_t in_size, std::size_t& used,
                                              bool end) {
  // The header is read again from its first byte each time more of it is in.
  drop_before(static_cast<std::size_t>(member_start_ - in_.buffer_offset));
  take(in, in_size, used, IN_BUFFER_SIZE);
  in_.pos = 0;
  in_.at_end = true;
  const HeaderStatus status = read_squeezed_header(in_, ReadMode::Strict, header_);
  const bool input_done = end && used == in_size;
  // The statuses the end of the bytes in hand gives: no byte, the magic
  // cut short, or a missing byte later in the header.
  const bool cut_short = status == HeaderStatus::NoInput || status == HeaderStatus::Truncated ||
                         (status == HeaderStatus::NotSqueezed && in_.len < 2);
  if (cut_short && !input_done) {
    // Cut short by this step's end (the header is far smaller than the
    // buffer, so all the input was taken): every byte in hand is the
    // header's, or a lone 0x76, and all is kept.
    in_.pos = in_.len;
    return PushAnswer::More;
  }
  if (status != HeaderStatus::Squeezed) {
    if (first_)
      return stop(status == HeaderStatus::NoInput || status == HeaderStatus::NotSqueezed ? PushAnswer::NotSqueezed
                                                                                         : PushAnswer::Damaged,
                  header_failure_text(status));
    if (status == HeaderStatus::NotSqueezed) {
      give_back(0, used);
      return stop(PushAnswer::TrailingData, TRAILING_DATA_TEXT);
    }
    return stop(PushAnswer::Damaged, header_failure_text(status));
  }
  first_ = false;
  member_ = PushedMember{};
  std::memcpy(member_.name, header_.stored_name, sizeof member_.name);
  member_.checksum = header_.checksum;
  member_.header_read = true;
  start_code_stream(decoder_, header_, ReadMode::Strict, in_);
  phase_ = Phase::Code;
  return {};
}

PushRestorer::Turn PushRestorer::code_phase(const unsigned char* in, std::size_t in_size, std::size_t& used,
                                            unsigned char* out, std::size_t capacity, std::size_t& made, bool end) {
  // The byte whose bits are being read stays in hand.
  drop_before(decoder_.bit_position <= 7 && in_.pos > 0 ? in_.pos - 1 : in_.pos);
  take(in, in_size, used, IN_BUFFER_SIZE);
  decoder_.input_continues = !(end && used == in_size);
  if (decoder_.finished == DecodeStatus::More && made == capacity) {
    give_back(in_.pos, used);
    return PushAnswer::More;
  }
  const DecodeResult r = decode_block(decoder_, in_, out + made, capacity - made);
  member_.sum = add_to_sum(member_.sum, out + made, r.count);
  member_.restored += r.count;
  made += r.count;
  switch (r.status) {
    case DecodeStatus::More:  // the room is full
      give_back(in_.pos, used);
      return PushAnswer::More;
    case DecodeStatus::NeedsInput:  // the symbol cut short is held
      if (used < in_size) return {};
      return PushAnswer::More;
    case DecodeStatus::End: phase_ = Phase::Trailer; return {};
    case DecodeStatus::DataEnded:
    case DecodeStatus::RepeatAtStart:
    case DecodeStatus::ReadError: break;
  }
  return stop(PushAnswer::Damaged, decode_failure_text(r.status));
}

PushRestorer::Turn PushRestorer::trailer_phase(const unsigned char* in, std::size_t in_size, std::size_t& used,
                                               bool end) {
  drop_before(in_.pos);
  // Bytes the code stream's last step took past its end are given back;
  // the trailer takes no more than its own.
  give_back(STAMP_TRAILER_SIZE, used);
  if (in_.len < STAMP_TRAILER_SIZE) take(in, in_size, used, STAMP_TRAILER_SIZE - in_.len);
  const bool known =
      in_.len >= STAMP_TRAILER_SIZE || (in_.len > 0 && in_.buffer[0] == MAGIC_FIRST) || (end && used == in_size);
  if (!known) return PushAnswer::More;
  in_.at_end = true;
  member_.trailer = read_stamp_trailer(in_);
  member_.squeezed = offset_of(in_.pos) - member_start_;
  if (member_.sum != member_.checksum) {
    char why[64];
    checksum_failure_text(why, sizeof why, member_.checksum, member_.sum);
    return stop(PushAnswer::Damaged, why);
  }
  // Sound words that are no date are the trailer's fault too, as they
  // are the reason the member has no stamp.
  if (member_.trailer.status == TrailerStatus::Sound &&
      !dos_stamp_is_valid(DosStamp{member_.trailer.date, member_.trailer.time}))
    member_.trailer.status = TrailerStatus::BadDate;
  std::snprintf(reason_, sizeof reason_, "%s", trailer_warning_text(member_.trailer.status));
  give_back(in_.pos, used);
  phase_ = Phase::Between;
  return PushAnswer::MemberEnd;
}

PushRestorer::Turn PushRestorer::after_member(const unsigned char* in, std::size_t in_size, std::size_t& used,
                                              bool end) {
  for (;;) {
    // The next byte: one held from an earlier step, else the caller's.
    const bool held = in_.pos < in_.len;
    if (!held && used == in_size) {
      if (!end) return PushAnswer::More;
      return stop(PushAnswer::End, "");
    }
    const int c = held ? in_.buffer[in_.pos] : in[used];
    if (is_padding(c)) {
      phase_ = Phase::Padding;
      if (held) {
        ++in_.pos;
      } else {
        drop_before(in_.pos);  // nothing is held: the byte's offset follows the buffer's
        ++in_.buffer_offset;
        ++used;
      }
      continue;
    }
    if (c == MAGIC_FIRST && phase_ == Phase::Between) {
      drop_before(in_.pos);
      member_start_ = offset_of(0);
      phase_ = Phase::Header;
      return {};
    }
    // Padding ends the stream: what follows it, a member too, is trailing.
    return stop(PushAnswer::TrailingData, TRAILING_DATA_TEXT);
  }
}
