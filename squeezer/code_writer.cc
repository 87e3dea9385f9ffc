#include "squeezer/code_writer.h"

#include "format/squeezed_format.h"
#include "platform/drives.h"
#include "platform/program_exit.h"
#include "squeezer/huffman_code.h"
#include "squeezer/run_coder.h"

void put_byte_or_exit(OutStream& out, int byte) {
  if (!out_put_byte(out, byte) && out_error(out)) write_error_exit();
}

void put_word_or_exit(OutStream& out, std::uint16_t word) {
  out_put_byte(out, word & 0xFF);
  out_put_byte(out, word >> 8);
  if (out_error(out)) write_error_exit();
}

void write_header(OutStream& out, const char* name) {
  put_word_or_exit(out, MAGIC_SQUEEZED);
  put_word_or_exit(out, input_checksum);

  // The stored name has no drive; what is left still ends in the name's NUL.
  const char* p = name_without_drive(name).data();
  do {
    put_byte_or_exit(out, static_cast<unsigned char>(*p));
  } while (*p++ != '\0');

  // Record j is inner node tree_root - j. A child is always made before its
  // parent, so an inner child's record number is above its parent's.
  const int count = tree_root >= FIRST_INNER_NODE ? tree_root - (FIRST_INNER_NODE - 1) : 0;
  put_word_or_exit(out, static_cast<std::uint16_t>(count));
  for (int j = 0; j < count; ++j) {
    const int k = tree_root - j;
    for (int child : {left_child[k], right_child[k]}) {
      const int reference = child < FIRST_INNER_NODE ? leaf_reference(child) : tree_root - child;
      put_word_or_exit(out, static_cast<std::uint16_t>(reference));
    }
  }
}

void write_stamp_trailer(OutStream& out, const DosStamp& stamp) {
  put_word_or_exit(out, MAGIC_STAMP);
  put_word_or_exit(out, stamp.date);
  put_word_or_exit(out, stamp.time);
  put_word_or_exit(out, stamp_check_word(stamp.date, stamp.time));
}

void write_error_exit() {
  out_put_text(standard_error(), "vorn: write error\n");
  program_exit(1);
}
