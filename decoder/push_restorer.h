// Restoring a stream of squeezed files from input that arrives in pieces of
// any size, into output room of any size: the caller pushes bytes in and
// takes restored bytes out, as with zlib's inflate.
//
// The checks are the strict reader's, as unvorn makes them: header, tree,
// code stream, end symbol, checksum; then the stamp trailer, padding (NUL
// and 0x1A bytes, which end the stream) and whatever follows. Whatever the
// split of the input and of the output room, the restored bytes, the answers
// and the members' details are those of one step over the whole input.
//
// Memory is the object itself, fixed in size whatever the members' sizes:
// one input buffer, the decoder and one header. A step holds back only the
// bytes of a symbol (or header, or trailer) that its input cut short; any
// other byte it took but did not need it gives back (`used` stops before
// it), so the input a member ends at, or trailing data starts at, is where
// the caller's count says. The one exception is a lone 0x76 after a member
// at the end of a step's input: it is held, being the start of the next
// member or of trailing data, and counted in that step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "decoder/code_stream.h"
#include "decoder/member_restore.h"
#include "decoder/squeezed_header.h"
#include "platform/streams/in_file.h"

enum class PushAnswer {
  More,          // give more input or more room
  MemberEnd,     // a member is restored and checked (member() tells which)
  End,           // the input ended after a member or its padding
  TrailingData,  // bytes after a member that are neither padding nor a member
  NotSqueezed,   // the input does not begin with a member
  Damaged,       // header, tree, code stream, checksum, or the input ended inside a member
};

// What was found of the member being restored, or of the last one ended.
struct PushedMember {
  char name[STORED_NAME_SIZE] = {};
  std::uint16_t checksum = 0;  // as stored in the header
  std::uint16_t sum = 0;       // of the bytes restored
  bool header_read = false;
  StampTrailer trailer;        // once the code stream ended
  long long squeezed = 0;      // input bytes, the trailer included, once it is read
  std::uint64_t restored = 0;  // bytes restored so far
};

class PushRestorer {
 public:
  PushRestorer() { reset(); }
  // As new.
  void reset();
  // Takes what it can of in[0, in_size) (`used`) and writes at most
  // `capacity` bytes to `out` (`made`). `end_of_input` says no byte follows
  // in[in_size). Once an answer is neither More nor MemberEnd, every later
  // step answers it again, taking and making nothing.
  PushAnswer step(const unsigned char* in, std::size_t in_size, std::size_t& used, unsigned char* out,
                  std::size_t capacity, std::size_t& made, bool end_of_input);
  const PushedMember& member() const { return member_; }
  // Why the restore stopped, in unvorn's words; after MemberEnd, until
  // the next step, the warning its trailer earns ("" for none); else "".
  const char* reason() const { return reason_; }

 private:
  enum class Phase { Header, Code, Trailer, Between, Padding, Stopped };

  // Input bytes handed in by this step: copied into the buffer, counted in `used`.
  std::size_t take(const unsigned char* in, std::size_t in_size, std::size_t& used, std::size_t most);
  // Drops the buffer's bytes before `keep`, keeping their offsets true.
  void drop_before(std::size_t keep);
  // Gives back the buffer's bytes from `from` on that this step took.
  void give_back(std::size_t from, std::size_t& used);
  long long offset_of(std::size_t index) const { return in_.buffer_offset + static_cast<long long>(index); }
  PushAnswer stop(PushAnswer answer, const char* why);

  // Each phase answers the step's answer, or nothing where the step goes on.
  using Turn = std::optional<PushAnswer>;
  Turn header_phase(const unsigned char* in, std::size_t in_size, std::size_t& used, bool end);
  Turn code_phase(const unsigned char* in, std::size_t in_size, std::size_t& used, unsigned char* out,
                  std::size_t capacity, std::size_t& made, bool end);
  Turn trailer_phase(const unsigned char* in, std::size_t in_size, std::size_t& used, bool end);
  Turn after_member(const unsigned char* in, std::size_t in_size, std::size_t& used, bool end);

  Phase phase_ = Phase::Header;
  PushAnswer stopped_ = PushAnswer::More;
  bool first_ = true;           // the stream's first member is due
  long long step_start_ = 0;    // input offset of this step's first byte
  long long member_start_ = 0;  // input offset of the member's first byte
  PushedMember member_;
  char reason_[64] = {};
  SqueezedHeader header_;
  Decoder decoder_;
  // The bytes in hand, at their input offsets; never refilled by itself.
  // buffer_offset + len is always the input offset of the caller's next byte.
  InFile in_;
};
