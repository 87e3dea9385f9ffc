// The stamp trailer after a squeezed file's code stream: MAGIC_STAMP, the
// DOS date and time words, and their check word. A restore goes on without
// it (the data has its own checksum); only the file's time is then not set.
//
// The one reader of it, for unvorn and the library alike. Whether sound
// words name a real instant is the caller's question (the host's calendar).
#pragma once

#include <cstdint>

#include "platform/streams/in_file.h"

enum class TrailerStatus {
  Sound,    // magic and check word right
  Missing,  // the input ended, or the next squeezed file begins, where it should be
  Damaged,  // eight bytes there, but the magic or the check word is wrong; or
            // fewer than eight before the input's end
  BadDate,  // sound, but the words hold no valid date and time (set by the caller)
  NoTime,   // sound, with zero words: no time was stored (no_time_stored)
};

struct StampTrailer {
  TrailerStatus status = TrailerStatus::Missing;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
};

// Whether the trailer is worth a warning: any but a sound one, or one
// that says no time was stored.
inline bool trailer_is_faulty(const StampTrailer& t) {
  return t.status != TrailerStatus::Sound && t.status != TrailerStatus::NoTime;
}

// Reads the trailer at the input's position. A first byte that begins a
// squeezed file (0x76) is left in the input, so a file squeezed without a
// trailer does not swallow the next one.
StampTrailer read_stamp_trailer(InFile& in);
