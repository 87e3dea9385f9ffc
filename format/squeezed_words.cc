/*
 * Converts between 16-bit words and low-byte-first bytes, from a stream for single words and from
 * memory for the trailer.
 */
#include "format/squeezed_words.h"

int read_squeezed_word(InFile& in, bool& missing) {
  int low = in_get(in);
  int high = in_get(in);
  if (low == END_OF_INPUT || high == END_OF_INPUT) missing = true;
  // Input ending after 0x34 gives 0xFF34. `missing` is never cleared here, so one flag can cover
  // several reads.
  if (low == END_OF_INPUT) low = 0xFF;
  if (high == END_OF_INPUT) high = 0xFF;
  return low | (high << 8);
}

bool write_stamp_words(OutStream& out, std::uint16_t date, std::uint16_t time) {
  return put_squeezed_word(out, MAGIC_STAMP) && put_squeezed_word(out, date) && put_squeezed_word(out, time) &&
         put_squeezed_word(out, stamp_check_word(date, time));
}

// Both words are set even when the answer is false.
bool read_stamp_words(const unsigned char (&bytes)[STAMP_TRAILER_SIZE], std::uint16_t& date, std::uint16_t& time) {
  auto word = [&](int at) { return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)); };
  date = word(2);
  time = word(4);
  return word(0) == MAGIC_STAMP && word(6) == stamp_check_word(date, time);
}
