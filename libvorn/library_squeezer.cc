// The squeeze context: one SqueezeWork, allocated when the context is made
// and reused by each squeeze through it, so a run of small inputs costs no
// allocation and no fresh pages per input.
#include <new>

#include "libvorn/squeeze_work.h"
#include "libvorn/vorn.h"

struct vorn_squeezer {
  SqueezeWork work;
};

vorn_squeezer* vorn_squeezer_new(void) {
  auto* s = new (std::nothrow) vorn_squeezer;
  if (s) s->work.engine.plan.threads = 1;  // vorn_squeeze's own: the caller's thread alone
  return s;
}

void vorn_squeezer_free(vorn_squeezer* s) { delete s; }

vorn_status vorn_squeezer_squeeze(vorn_squeezer* s, const void* input, size_t input_size, const char* name,
                                  const vorn_stamp* stamp, void* output, size_t output_capacity, size_t* output_size) {
  if (!s) return VORN_BAD_ARGUMENT;
  return squeeze_buffer_with(s->work, input, input_size, name, stamp, output, output_capacity, output_size);
}
