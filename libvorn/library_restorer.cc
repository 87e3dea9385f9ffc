// The push restorer as C calls (vorn_restorer_*), and the one-shot restore
// into the caller's buffer that stands on it.
#include <cstring>
#include <memory>
#include <new>

#include "decoder/push_restorer.h"
#include "libvorn/library_restore.h"
#include "libvorn/vorn.h"

struct vorn_restorer {
  PushRestorer engine;
  vorn_member member{};  // the engine's member as the C calls describe it
};

// The restorer's memory is fixed, as vorn.h promises.
static_assert(sizeof(vorn_restorer) <= 256 * 1024, "a restorer takes at most 256 KiB");

namespace {

// Damaged shares the final return, so a value outside the enumerators also becomes VORN_DAMAGED.
vorn_status status_of(PushAnswer answer) {
  switch (answer) {
    case PushAnswer::More: return VORN_OK;
    case PushAnswer::MemberEnd: return VORN_MEMBER_END;
    case PushAnswer::End: return VORN_END;
    case PushAnswer::TrailingData: return VORN_TRAILING_DATA;
    case PushAnswer::NotSqueezed: return VORN_NOT_SQUEEZED;
    case PushAnswer::Damaged: break;
  }
  return VORN_DAMAGED;
}

// The order matters: describe_header clears the whole member, so the stamp and sizes must be set
// after it. Until a header has been read the member stays all zero.
void describe(const PushedMember& pushed, vorn_member& m) {
  if (!pushed.header_read) {
    m = vorn_member{};
    return;
  }
  describe_header(pushed.name, pushed.checksum, m);
  describe_trailer(pushed.trailer, m);
  m.squeezed_size = static_cast<size_t>(pushed.squeezed);
  m.restored_size = pushed.restored;
}

// Room for the bytes past a one-shot restore's buffer, only to count them.
constexpr std::size_t SPILL_SIZE = 64 * 1024;

// Allocated as one block on the heap, since the restorer and the spill together are too large for
// a small thread stack.
struct OneShot {
  vorn_restorer restorer;
  unsigned char spill[SPILL_SIZE];
};

}  // namespace

vorn_restorer* vorn_restorer_new(void) { return new (std::nothrow) vorn_restorer; }

void vorn_restorer_free(vorn_restorer* r) { delete r; }

// Clears the member too, because a pointer from vorn_restorer_member still reads it. Null is
// ignored.
void vorn_restorer_reset(vorn_restorer* r) {
  if (!r) return;
  r->engine.reset();
  r->member = vorn_member{};
}

vorn_status vorn_restorer_step(vorn_restorer* r, const void* in, size_t in_size, size_t* in_used, void* out,
                               size_t out_capacity, size_t* out_made, int end_of_input) {
  // Zeroed before the checks, so a refused call reports no bytes used or made wherever it was
  // given a place to say so.
  if (in_used) *in_used = 0;
  if (out_made) *out_made = 0;
  if (!r || !in_used || !out_made || (!in && in_size > 0) || (!out && out_capacity > 0)) return VORN_BAD_ARGUMENT;
  const PushAnswer answer =
      r->engine.step(static_cast<const unsigned char*>(in), in_size, *in_used, static_cast<unsigned char*>(out),
                     out_capacity, *out_made, end_of_input != 0);
  // Refreshed whatever the answer, so the member also tells how far a failed restore came.
  describe(r->engine.member(), r->member);
  return status_of(answer);
}

// Points into the restorer: each step or reset changes what it shows, and vorn_restorer_free ends
// it.
const vorn_member* vorn_restorer_member(const vorn_restorer* r) { return r ? &r->member : nullptr; }

const char* vorn_restorer_reason(const vorn_restorer* r) { return r ? r->engine.reason() : ""; }

vorn_status vorn_restore_into(const void* input, size_t input_size, void* output, size_t output_capacity,
                              size_t* output_size, vorn_member* member) {
  if (output_size) *output_size = 0;
  if ((!input && input_size > 0) || (!output && output_capacity > 0) || !output_size) return VORN_BAD_ARGUMENT;
  std::unique_ptr<OneShot> w(new (std::nothrow) OneShot);
  if (!w) return VORN_NO_MEMORY;
  const auto* in = static_cast<const unsigned char*>(input);
  auto* out = static_cast<unsigned char*>(output);
  std::size_t at = 0, made_in_output = 0;
  std::uint64_t made = 0;
  vorn_status status = VORN_OK;
  // VORN_OK means only that the engine wants another step. The loop ends at the first member's
  // end, so what follows that member is not reported.
  while (status == VORN_OK) {
    // Into the caller's buffer while it has room, then into the spill.
    const bool spill = made_in_output == output_capacity;
    std::size_t used = 0, n = 0;
    status = vorn_restorer_step(&w->restorer, in + at, input_size - at, &used, spill ? w->spill : out + made_in_output,
                                spill ? SPILL_SIZE : output_capacity - made_in_output, &n, 1);
    at += used;
    made += n;
    if (!spill) made_in_output += n;
  }
  if (member) *member = w->restorer.member;
  *output_size = made_in_output;
  // VORN_END without a member's end before it means no member was found. On a failure output_size
  // keeps the count of bytes placed in the buffer.
  if (status != VORN_MEMBER_END) return status == VORN_END ? VORN_NOT_SQUEEZED : status;
  // With room for 100 bytes and a member of 250, 100 land in the buffer and 150 in the spill, so
  // output_size becomes 250. A member of exactly 100 spills nothing and succeeds.
  if (made > output_capacity) {
    *output_size = static_cast<size_t>(made);
    return VORN_OUTPUT_TOO_SMALL;
  }
  return VORN_OK;
}
