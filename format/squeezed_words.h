// The words and the stamp trailer of a squeezed file, as both directions
// write and read them: every word 16 bits, low byte first.
//
// The writers answer whether the stream took the bytes; they never print or
// end the program, so each program decides what a failed write means.
#pragma once

#include <cstdint>

#include "format/squeezed_format.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"

// Writes one byte; false when the write failed and the stream is in its
// error state (the write's own result is tested first, the state only then).
inline bool put_squeezed_byte(OutStream& out, int byte) { return out_put_byte(out, byte) || !out_error(out); }

// Writes a word low byte first; false when the stream is then in its error
// state (both bytes are written before the test).
inline bool put_squeezed_word(OutStream& out, std::uint16_t word) {
  out_put_byte(out, word & 0xFF);
  out_put_byte(out, word >> 8);
  return !out_error(out);
}

// Reads a word, first byte low. A missing byte reads as 0xFF, the value the
// lister has always given it, and sets `missing`.
int read_squeezed_word(InFile& in, bool& missing);

// Writes the stamp trailer: MAGIC_STAMP, the date word, the time word and
// the check word; false at the first word the stream did not take.
bool write_stamp_words(OutStream& out, std::uint16_t date, std::uint16_t time);

// The date and time words of the eight bytes of a stamp trailer; true when
// its magic and check word are right.
bool read_stamp_words(const unsigned char (&bytes)[STAMP_TRAILER_SIZE], std::uint16_t& date, std::uint16_t& time);
