// Inside the library: all that one squeeze needs, and the squeeze of a
// buffer through it, shared by vorn_squeeze (a work of its own per call)
// and the squeeze context (one work for all its calls).
#pragma once

#include <cstddef>

#include "encoder/squeeze_engine.h"
#include "libvorn/vorn.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"

// On the heap: the engine's tables and the two stream buffers are too
// large for a caller's thread stack. The passes set up all they read, so a
// work serves one squeeze after another as it is.
struct SqueezeWork {
  SqueezeEngine engine;
  InFile in;
  OutStream out;
};

// vorn_squeeze's checks and bytes through `work`, on the threads its
// engine's plan allows.
vorn_status squeeze_buffer_with(SqueezeWork& work, const void* input, size_t input_size, const char* name,
                                const vorn_stamp* stamp, void* output, size_t output_capacity, size_t* output_size);
