#include "encoder/code_writer.h"

#include "format/squeezed_format.h"
#include "format/squeezed_words.h"

bool write_header(OutStream& out, const HuffmanCode& code, std::uint16_t checksum, const char* stored_name) {
  if (!put_squeezed_word(out, MAGIC_SQUEEZED) || !put_squeezed_word(out, checksum)) return false;

  const char* p = stored_name;
  do {
    if (!put_squeezed_byte(out, static_cast<unsigned char>(*p))) return false;
  } while (*p++ != '\0');

  // Record j is inner node tree_root - j. A child is always made before its
  // parent, so an inner child's record number is above its parent's.
  const int root = code.tree_root;
  const int count = root >= FIRST_INNER_NODE ? root - (FIRST_INNER_NODE - 1) : 0;
  if (!put_squeezed_word(out, static_cast<std::uint16_t>(count))) return false;
  for (int j = 0; j < count; ++j) {
    const int k = root - j;
    for (int child : {code.left_child[k], code.right_child[k]}) {
      const int reference = child < FIRST_INNER_NODE ? leaf_reference(child) : root - child;
      if (!put_squeezed_word(out, static_cast<std::uint16_t>(reference))) return false;
    }
  }
  return true;
}

bool write_stamp_trailer(OutStream& out, const DosStamp& stamp) {
  return write_stamp_words(out, stamp.date, stamp.time);
}
