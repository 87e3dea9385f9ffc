#include "lister/squeezed_reader.h"

#include <array>
#include <cstdint>

#include "format/squeezed_format.h"
#include "lister/listing.h"
#include "platform/out_stream.h"

namespace {

// A node's two child references: [0] followed on a 0 bit (left), [1] on a
// 1 bit (right). Indexing by the bit keeps the walk free of a branch per bit.
using TreeNode = std::array<std::int16_t, 2>;

// The reference stored for EOF_SYMBOL's leaf (0xFEFF).
constexpr std::int16_t EOF_REFERENCE = leaf_reference(EOF_SYMBOL);
// Bit position meaning that no byte is in hand.
constexpr std::int16_t NO_BYTE_IN_HAND = 99;
// Copies of END_OF_INPUT handed out after the end without decoding again.
constexpr std::int16_t END_REPEATS = 30000;

// All zero at start, loaded anew per file and never cleared.
std::array<TreeNode, MAX_TREE_NODES> g_tree{};

// The bit reader and run expander.
struct Expander {
  std::int16_t bit_position;   // bit of current_byte used last
  std::uint16_t current_byte;  // shifted right once per bit used
  std::int16_t repeat_count;   // copies of last_byte still due
  std::int16_t last_byte;      // what a repeat copies
};
Expander g_expander = {NO_BYTE_IN_HAND, 0, 0, 0};

// One symbol: the walk from the root, a bit at a time. The listing loop runs
// it on a local copy of the expander, so its fields stay in registers.
inline int decode_step(Expander& x, InFile& in) {
  int ref = 0;
  do {
    const TreeNode& node = g_tree[static_cast<std::size_t>(ref)];
    if (++x.bit_position > 7) {
      int c = in_get(in);
      if (c == END_OF_INPUT) {
        // Stays "no byte in hand" however often the end is met.
        x.bit_position = NO_BYTE_IN_HAND;
        return END_OF_INPUT;
      }
      x.current_byte = static_cast<std::uint16_t>(c);
      x.bit_position = 0;
    } else {
      x.current_byte = static_cast<std::uint16_t>(x.current_byte >> 1);
    }
    ref = node[x.current_byte & 1];
  } while (ref >= 0);
  int symbol = -(ref + 1);
  return symbol == EOF_SYMBOL ? END_OF_INPUT : symbol;
}

inline int expand_step(Expander& x, InFile& in) {
  if (x.repeat_count > 0) {
    --x.repeat_count;
    return x.last_byte;
  }
  int c = decode_step(x, in);
  if (c != REPEAT_MARK) {
    x.last_byte = static_cast<std::int16_t>(c);
    if (c == END_OF_INPUT) x.repeat_count = END_REPEATS;
    return c;
  }
  int n = decode_step(x, in);
  if (n == 0) return REPEAT_MARK;
  x.repeat_count = static_cast<std::int16_t>(n - 2);
  return x.last_byte;
}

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
    for (std::int16_t ref : g_tree[static_cast<std::size_t>(i)]) {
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

void reset_run_expander() { g_expander.repeat_count = 0; }

void reset_bit_reader() { g_expander.bit_position = NO_BYTE_IN_HAND; }

int read_word() {
  InFile& in = current_input();
  int low = in_get(in);
  if (low == END_OF_INPUT) low = 0xFF;
  int high = in_get(in);
  if (high == END_OF_INPUT) high = 0xFF;
  return low | (high << 8);
}

int decode_symbol() { return decode_step(g_expander, current_input()); }

int next_expanded_byte() { return expand_step(g_expander, current_input()); }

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
    TreeNode& node = g_tree[static_cast<std::size_t>(i)];
    node[0] = static_cast<std::int16_t>(read_word());
    node[1] = static_cast<std::int16_t>(read_word());
  }
  if (in.error) return fail_reading(in, name);
  if (!tree_is_valid(node_count)) {
    in_close(in);
    report_message("%s has invalid decode tree\n", name);
    return -1;
  }

  report_message("\n%s -> %s\n\n", name, stored_name);
  OutStream& out = standard_output();
  Expander x = g_expander;
  for (int c = expand_step(x, in); c != END_OF_INPUT; c = expand_step(x, in)) {
    if (!out_put_text_byte(out, c)) exit_on_write_error();
  }
  g_expander = x;
  bool read_failed = in.error;
  in_close(in);
  if (!out_flush(out)) exit_on_write_error();
  if (read_failed) {
    report_message("Can't read %s\n", name);
    return -1;
  }
  return 0;
}
