/*
 * Keeps progress and error text on standard error, because standard output may carry squeezed
 * data.
 */
#include "squeezer/messages.h"

#include "platform/process/process.h"
#include "platform/streams/out_stream.h"

void show_squeeze_note(void*, SqueezeNote what) {
  out_put_text(standard_error(), what == SqueezeNote::Analyzing ? "analyzing, " : "vorn: *** rescaling ***, ");
}

void say_write_error() { out_put_text(standard_error(), "vorn: write error\n"); }

void write_error_exit() {
  // Must come first, as program_exit does not return.
  say_write_error();
  program_exit(1);
}
