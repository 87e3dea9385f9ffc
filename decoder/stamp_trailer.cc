/*
 * Takes the trailer from the input byte by byte and sorts it into a status, which stays at its
 * default, Missing, when no trailer starts here.
 */
#include "decoder/stamp_trailer.h"

#include "format/dos_stamp.h"
#include "format/squeezed_format.h"
#include "format/squeezed_words.h"

StampTrailer read_stamp_trailer(InFile& in) {
  StampTrailer t;
  unsigned char bytes[STAMP_TRAILER_SIZE];
  int first = in_get(in);
  if (first == END_OF_INPUT) return t;
  if (first == (MAGIC_SQUEEZED & 0xFF)) {
    // The byte came from the buffer just now, so it can be handed back.
    --in.pos;
    return t;
  }
  bytes[0] = static_cast<unsigned char>(first);
  for (int i = 1; i < STAMP_TRAILER_SIZE; ++i) {
    int c = in_get(in);
    if (c == END_OF_INPUT) {
      // The bytes read so far stay consumed; only a first 0x76 is handed back.
      t.status = TrailerStatus::Damaged;
      return t;
    }
    bytes[i] = static_cast<unsigned char>(c);
  }
  if (!read_stamp_words(bytes, t.date, t.time))
    t.status = TrailerStatus::Damaged;
  else
    t.status = no_time_stored(t.date, t.time) ? TrailerStatus::NoTime : TrailerStatus::Sound;
  return t;
}
