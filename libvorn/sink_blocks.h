// The restored bytes of a member, decoded on one thread or several, handed
// to the caller's sink in the very pieces that one thread gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoder/member_restore.h"
#include "libvorn/vorn.h"

// One thread's restore hands the sink a block of this size at a time, and
// what is left at the member's end.
constexpr std::size_t SINK_BLOCK_SIZE = MEMBER_BLOCK_SIZE;

// Restored bytes of a member to the caller's sink in the pieces that
// decode_block gives one thread: whole blocks, then what is left at the end
// (finish). A block that spans two of the threads' pieces (or a last short
// one) is joined in `stage` (room for one block); the others go to the sink
// where they lie.
class SinkBytes : public MemberSink {
 public:
  SinkBytes(vorn_sink sink, void* context, unsigned char* stage) : sink_(sink), context_(context), stage_(stage) {}
  bool put(const unsigned char* bytes, std::size_t size) override {
    if (staged_ > 0) {
      const std::size_t n = size < SINK_BLOCK_SIZE - staged_ ? size : SINK_BLOCK_SIZE - staged_;
      std::memcpy(stage_ + staged_, bytes, n);
      staged_ += n;
      bytes += n;
      size -= n;
      if (staged_ < SINK_BLOCK_SIZE) return true;
      staged_ = 0;
      if (!give(stage_, SINK_BLOCK_SIZE)) return false;
    }
    for (; size >= SINK_BLOCK_SIZE; bytes += SINK_BLOCK_SIZE, size -= SINK_BLOCK_SIZE)
      if (!give(bytes, SINK_BLOCK_SIZE)) return false;
    if (size > 0) std::memcpy(stage_, bytes, size);
    staged_ = size;
    return true;
  }
  bool finish() {
    const std::size_t n = staged_;
    staged_ = 0;
    return n == 0 || give(stage_, n);
  }
  // The bytes offered to the sink, a refused piece's included, as one
  // thread counts them.
  std::uint64_t given() const { return given_; }

 private:
  bool give(const unsigned char* bytes, std::size_t size) {
    given_ += size;
    return sink_(context_, bytes, size) == 0;
  }

  vorn_sink sink_;
  void* context_;
  unsigned char* stage_;
  std::size_t staged_ = 0;
  std::uint64_t given_ = 0;
};
