#include "squeezer/code_writer.h"

#include "format/squeezed_format.h"
#include "platform/output_file.h"
#include "squeezer/huffman_code.h"
#include "squeezer/run_coder.h"

namespace {

// The packer. Codes enter the accumulator at bit `held_bits` and bytes leave
// it from bit 0, which gives the same bytes as sending the codes one bit at a
// time from their bit 0 upward. A byte goes out as soon as 8 bits are held,
// so before a code is added at most 7 bits are held.
struct Packer {
  std::uint64_t held;  // the unsent bits, the next one in bit 0
  int held_bits;
  int current_symbol;  // EOF_SYMBOL once the pre-coded stream is exhausted
  bool met_uncoded;
};
static_assert(7 + MAX_CODE_BITS <= 64, "the accumulator holds 7 leftover bits and one whole code");

Packer g_packer = {0, 0, 0, false};

[[noreturn]] void write_error() {
  out_put_text(standard_error(), "vorn: write error\n");
  program_exit(1);
}

}  // namespace

void put_byte_or_exit(OutStream& out, int byte) {
  if (!out_put_byte(out, byte) && out_error(out)) write_error();
}

void put_word_or_exit(OutStream& out, std::uint16_t word) {
  out_put_byte(out, word & 0xFF);
  out_put_byte(out, word >> 8);
  if (out_error(out)) write_error();
}

void write_header(OutStream& out, const char* name) {
  put_word_or_exit(out, MAGIC_SQUEEZED);
  put_word_or_exit(out, checksum);

  const char* p = name;
  if (p[0] != '\0' && p[1] == ':') p += 2;
  do {
    put_byte_or_exit(out, static_cast<unsigned char>(*p));
  } while (*p++ != '\0');

  // Record j is inner node tree_root - j. A child is always made before its
  // parent, so an inner child's record number is above its parent's.
  const int count = tree_root >= FIRST_INNER_NODE ? tree_root - (FIRST_INNER_NODE - 1) : 0;
  put_word_or_exit(out, static_cast<std::uint16_t>(count));
  for (int j = 0; j < count; ++j) {
    const int k = tree_root - j;
    for (int child : {left[k], right[k]}) {
      const int reference = child < FIRST_INNER_NODE ? leaf_reference(child) : tree_root - child;
      put_word_or_exit(out, static_cast<std::uint16_t>(reference));
    }
  }
}

void reset_packer() { g_packer = {0, 0, 0, false}; }

bool packer_met_uncoded_symbol() { return g_packer.met_uncoded; }

int next_packed_byte(InFile& in) {
  while (g_packer.held_bits < 8 && g_packer.current_symbol != EOF_SYMBOL) {
    int s = next_run_symbol(in);
    if (s == END_OF_INPUT) s = EOF_SYMBOL;
    g_packer.current_symbol = s;
    if (code_length[s] == 0) {
      // EOF_SYMBOL has no code only after an empty input; any other symbol
      // without one means the input differs from the analysed one. Its
      // code_bits may be left from an earlier file, so nothing is sent.
      if (s != EOF_SYMBOL) g_packer.met_uncoded = true;
      continue;
    }
    g_packer.held |= static_cast<std::uint64_t>(code_bits[s]) << g_packer.held_bits;
    g_packer.held_bits += code_length[s];
  }
  if (g_packer.held_bits == 0) return END_OF_INPUT;
  const int byte = static_cast<int>(g_packer.held & 0xFF);
  if (g_packer.held_bits >= 8) {
    g_packer.held >>= 8;
    g_packer.held_bits -= 8;
  } else {
    // The last byte: its unused high bits are 0, since code bits above a
    // code's length are 0.
    g_packer.held = 0;
    g_packer.held_bits = 0;
  }
  return byte;
}
