#include "lister/squeezed_reader.h"

#include <array>
#include <cstdint>

#include "format/squeezed_format.h"
#include "lister/listing.h"
#include "platform/out_stream.h"

namespace {

struct TreeNode {
  std::int16_t left;   // followed on a 0 bit
  std::int16_t right;  // followed on a 1 bit
};

// The reference stored for EOF_SYMBOL's leaf (0xFEFF).
constexpr std::int16_t EOF_REFERENCE = leaf_reference(EOF_SYMBOL);
// Bit position meaning that no byte is in hand.
constexpr std::int16_t NO_BYTE_IN_HAND = 99;
// Copies of END_OF_INPUT handed out after the end without decoding again.
constexpr std::int16_t END_REPEATS = 30000;

// All zero at start, loaded anew per file and never cleared.
std::array<TreeNode, MAX_TREE_NODES> g_tree{};
std::int16_t g_bit_position = NO_BYTE_IN_HAND;  // bit of g_current_byte used last
std::uint16_t g_current_byte = 0;               // shifted right once per bit used
std::int16_t g_repeat_count = 0;                // copies of g_last_byte still due
std::int16_t g_last_byte = 0;                   // what a repeat copies

// Reads the stored name into a 128-byte buffer; false when the file ends
// before its NUL or no NUL comes within the buffer.
bool read_stored_name(InFile& in, char (&name)[STORED_NAME_SIZE]) {
  for (int i = 0; i < STORED_NAME_SIZE; ++i) {
    int c = in_get(in);
    if (c == END_OF_INPUT) return false;
    name[i] = static_cast<char>(c);
    if (c == 0) return true;
  }
  return false;
}

// True when every reference of the loaded nodes stays inside them: an index
// below the node count, or a leaf of a symbol 0 to EOF_SYMBOL. References
// that lead back to an earlier node are allowed: they make the walk take bits
// without ending a symbol, which still stops at the end of the file.
bool tree_is_valid(int node_count) {
  for (int i = 0; i < node_count; ++i) {
    for (std::int16_t ref : {g_tree[i].left, g_tree[i].right}) {
      if (ref >= node_count || ref < EOF_REFERENCE) return false;
    }
  }
  return true;
}

// Closes the current input and reports a failed read; -1.
int fail_reading(InFile& in, const char* name) {
  in_close(in);
  report_message("Can't read %s\n", name);
  return -1;
}

// Not a squeezed file: back to the first byte for the plain listing. A stream
// that cannot be set back (a device past its first buffer) cannot be listed.
int back_to_plain(InFile& in, const char* name) {
  if (in_rewind(in)) return LIST_PLAIN;
  return fail_reading(in, name);
}

}  // namespace

void reset_run_expander() { g_repeat_count = 0; }

void reset_bit_reader() { g_bit_position = NO_BYTE_IN_HAND; }

int read_word() {
  InFile& in = current_input();
  int low = in_get(in);
  if (low == END_OF_INPUT) low = 0xFF;
  int high = in_get(in);
  if (high == END_OF_INPUT) high = 0xFF;
  return low | (high << 8);
}

int decode_symbol() {
  InFile& in = current_input();
  int ref = 0;
  do {
    const TreeNode& node = g_tree[static_cast<std::size_t>(ref)];
    if (++g_bit_position > 7) {
      int c = in_get(in);
      if (c == END_OF_INPUT) {
        // Stays "no byte in hand" however often the end is met.
        g_bit_position = NO_BYTE_IN_HAND;
        return END_OF_INPUT;
      }
      g_current_byte = static_cast<std::uint16_t>(c);
      g_bit_position = 0;
    } else {
      g_current_byte = static_cast<std::uint16_t>(g_current_byte >> 1);
    }
    ref = (g_current_byte & 1) ? node.right : node.left;
  } while (ref >= 0);
  int symbol = -(ref + 1);
  return symbol == EOF_SYMBOL ? END_OF_INPUT : symbol;
}

int next_expanded_byte() {
  if (g_repeat_count > 0) {
    --g_repeat_count;
    return g_last_byte;
  }
  int c = decode_symbol();
  if (c != REPEAT_MARK) {
    g_last_byte = static_cast<std::int16_t>(c);
    if (c == END_OF_INPUT) g_repeat_count = END_REPEATS;
    return c;
  }
  int n = decode_symbol();
  if (n == 0) return REPEAT_MARK;
  g_repeat_count = static_cast<std::int16_t>(n - 2);
  return g_last_byte;
}

int list_squeezed(const char* name_buffer) {
  InFile& in = current_input();
  const char* name = listing_name(name_buffer);
  reset_run_expander();
  reset_bit_reader();

  // A file that ends inside the magic word is not squeezed.
  int low = in_get(in);
  int high = low == END_OF_INPUT ? END_OF_INPUT : in_get(in);
  if (high == END_OF_INPUT || (low | (high << 8)) != MAGIC_SQUEEZED) return back_to_plain(in, name);

  read_word();  // the checksum, never compared
  char stored_name[STORED_NAME_SIZE];
  if (!read_stored_name(in, stored_name)) return back_to_plain(in, name);

  auto node_count = static_cast<std::int16_t>(read_word());
  if (in.error) return fail_reading(in, name);
  if (node_count < 0 || node_count > MAX_TREE_NODES) {
    in_close(in);
    report_message("%s has invalid decode tree size\n", name);
    return -1;
  }
  g_tree[0] = {EOF_REFERENCE, EOF_REFERENCE};
  for (int i = 0; i < node_count; ++i) {
    g_tree[i].left = static_cast<std::int16_t>(read_word());
    g_tree[i].right = static_cast<std::int16_t>(read_word());
  }
  if (in.error) return fail_reading(in, name);
  if (!tree_is_valid(node_count)) {
    in_close(in);
    report_message("%s has invalid decode tree\n", name);
    return -1;
  }

  report_message("\n%s -> %s\n\n", name, stored_name);
  OutStream& out = standard_output();
  for (int c = next_expanded_byte(); c != END_OF_INPUT; c = next_expanded_byte()) {
    if (!out_put_text_byte(out, c)) exit_on_write_error();
  }
  bool read_failed = in.error;
  in_close(in);
  if (!out_flush(out)) exit_on_write_error();
  if (read_failed) {
    report_message("Can't read %s\n", name);
    return -1;
  }
  return 0;
}
