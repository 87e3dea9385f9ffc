// The engine's notes as vorn shows them on its progress line.
#pragma once

#include "encoder/squeeze_progress.h"

// "analyzing, " and "vorn: *** rescaling ***, " on standard error, as they
// happen (the line's flushing is the driver's).
void show_squeeze_note(void* context, SqueezeNote what);

// What the driver hands the first pass.
constexpr SqueezeProgress VORN_PROGRESS{show_squeeze_note, nullptr};
