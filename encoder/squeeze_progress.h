// What the squeeze engine tells while it works. The engine prints nothing:
// it hands each note to the caller's function, and the program shows it
// ("analyzing, ", "vorn: *** rescaling ***, ") or not.
#pragma once

enum class SqueezeNote {
  Analyzing,  // the input's symbols are counted; the code is built next
  Rescaling,  // a code came out longer than MAX_CODE_BITS: the weights are scaled down and the tree built again
};

// `note` may be null: then nothing is told.
struct SqueezeProgress {
  void (*note)(void* context, SqueezeNote what) = nullptr;
  void* context = nullptr;
};

inline void tell(const SqueezeProgress& progress, SqueezeNote what) {
  if (progress.note) progress.note(progress.context, what);
}
