/*
 * Turns an engine note into progress text, treating every value except Analyzing as rescaling.
 */
#include "squeezer/squeeze_notes.h"

#include "platform/process/process.h"
#include "platform/streams/out_stream.h"

void show_squeeze_note(void*, SqueezeNote what) {
  out_put_text(standard_error(), what == SqueezeNote::Analyzing ? "analyzing, " : "vorn: *** rescaling ***, ");
}
