#include "squeezer/write_error.h"

#include "format/squeezed_words.h"
#include "platform/process/process.h"

void put_byte_or_exit(OutStream& out, int byte) {
  if (!put_squeezed_byte(out, byte)) write_error_exit();
}

void put_word_or_exit(OutStream& out, std::uint16_t word) {
  if (!put_squeezed_word(out, word)) write_error_exit();
}

void say_write_error() { out_put_text(standard_error(), "vorn: write error\n"); }

void write_error_exit() {
  say_write_error();
  program_exit(1);
}
