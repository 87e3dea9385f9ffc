#include "decoder/code_stream.h"

#include <cstring>

namespace {

// Where the decoder is in the input: the index of the next unused bit,
// counted from the first bit of the input's buffer. While decoding, this is
// the whole bit reader; the Decoder's bit_position and the input's position
// are brought back in line with it on the way out.
using BitIndex = std::size_t;

// Eight buffered bytes as one word, first byte lowest, so bit i of the code
// stream ahead is bit i of the word.
inline std::uint64_t load_bits(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// A longer buffer than the input had when the table was built (a pipe hands
// over its first bytes in small pieces) earns a larger table.
void grow_table(Decoder& d, std::size_t buffered) {
  int bits = table_bits_for(buffered);
  if (bits > d.table.bits) build_decode_table(d.table, d.tree, bits, d.text);
}

// The walk, one bit at a time from `node`: the symbol (0 to EOF_SYMBOL), or
// END_OF_INPUT when the data ends first. It reads bytes as the walk needs
// them and nothing more.
int walk_from(Decoder& d, InFile& in, BitIndex& bit, int node) {
  for (;;) {
    std::size_t byte = bit >> 3;
    if (byte >= in.len) {
      in.pos = in.len;  // so in_get fetches the next buffer
      if (in_get(in) == END_OF_INPUT) return END_OF_INPUT;
      bit = byte = 0;
      grow_table(d, in.len);
    }
    unsigned b = (in.buffer[byte] >> (bit & 7)) & 1u;
    ++bit;
    int ref = d.tree[static_cast<std::size_t>(node)][b];
    if (ref < 0) return -(ref + 1);
    node = ref;
  }
}

// The next symbol: from the table while eight bytes lie ahead in the buffer
// (one load then holds at least 57 bits, more than any entry uses), by the
// walk otherwise, and by the walk from the table's node where a code is
// longer than the table.
inline int next_symbol(Decoder& d, InFile& in, BitIndex& bit) {
  const std::size_t byte = bit >> 3;
  if (d.table.bits > 0 && byte + 8 <= in.len) {
    std::uint64_t ahead = load_bits(in.buffer + byte) >> (bit & 7);
    const DecodeEntry e = d.table.entries[ahead & ((std::uint64_t{1} << d.table.bits) - 1)];
    if (entry_literals(e) != 0) {
      bit += entry_first_bits(e);
      return entry_is_text_line_feed(e) ? '\n' : static_cast<int>(entry_value(e) & 0xFF);
    }
    bit += entry_bits(e);
    if (entry_is_node(e)) return walk_from(d, in, bit, static_cast<int>(entry_value(e)));
    return static_cast<int>(entry_value(e));
  }
  return walk_from(d, in, bit, 0);
}

// Bytes ahead in the input's buffer below which the literal loop stops.
constexpr std::size_t LITERAL_LOOP_MARGIN = 16;

// Entries the literal loop takes between two top-ups of its bit word: each
// uses at most MAX_TABLE_BITS, and a top-up leaves at least 56 bits.
constexpr int LOOKUPS_PER_TOP_UP = 4;
static_assert(LOOKUPS_PER_TOP_UP * MAX_TABLE_BITS <= 56, "a top-up must cover every lookup before the next");
static_assert(LOOKUPS_PER_TOP_UP >= 1, "each lookup uses a bit, so the first top-up shifts by less than 64");

// The hot loop: literals straight from the table, one or two an entry,
// until an entry that is not literals (a repeat mark, the end symbol, a code
// longer than the table), fewer than eight bytes ahead, or too little room
// left in `out`. The bits ahead are kept in a 64-bit word topped up without
// a branch, and several lookups run between top-ups, so each step waits only
// for the table load before it. Answers the new count of `out`.
std::size_t decode_literals(const DecodeTable& table, const InFile& in, BitIndex& bit, unsigned char* out,
                            std::size_t n, std::size_t capacity) {
  const unsigned char* const buffer = in.buffer;
  const unsigned char* const last_load = buffer + in.len - 8;
  const DecodeEntry* const entries = table.entries.data();
  const std::uint64_t mask = (std::uint64_t{1} << table.bits) - 1;
  const std::size_t room_needed = 2 * LOOKUPS_PER_TOP_UP;

  const unsigned char* p = buffer + (bit >> 3);
  std::uint64_t ahead = load_bits(p) >> (bit & 7);
  // At least 57 bits to start with; below 64, so a top-up never shifts by
  // 64, once the first lookups have used some.
  unsigned bits_ahead = 64 - static_cast<unsigned>(bit & 7);
  p += 8;
  while (n + room_needed <= capacity) {
    DecodeEntry e = 0;
    for (int i = 0; i < LOOKUPS_PER_TOP_UP; ++i) {
      e = entries[ahead & mask];
      if (entry_literals(e) == 0) break;
      ahead >>= entry_bits(e);
      bits_ahead -= entry_bits(e);
      out[n] = static_cast<unsigned char>(e >> 16);
      out[n + 1] = static_cast<unsigned char>(e >> 24);
      n += entry_literals(e);
    }
    if (entry_literals(e) == 0 || p > last_load) break;
    ahead |= load_bits(p) << bits_ahead;
    p += (63 - bits_ahead) >> 3;
    bits_ahead |= 56;
  }
  bit = static_cast<std::size_t>(p - buffer) * 8 - bits_ahead;
  return n;
}

}  // namespace

// Places one restored byte; in text form an LF goes out as CR LF.
inline std::size_t put_restored(unsigned char* out, std::size_t n, int byte, bool text) {
  if (text && byte == '\n') {
    out[n] = '\r';
    out[n + 1] = '\n';
    return n + 2;
  }
  out[n] = static_cast<unsigned char>(byte);
  return n + 1;
}

// Places up to `repeat` copies of `byte` within `capacity`; answers how many.
std::size_t put_copies(unsigned char* out, std::size_t& n, std::size_t capacity, int byte, int repeat, bool text) {
  std::size_t size = text && byte == '\n' ? 2 : 1;
  std::size_t copies = (capacity - n) / size;
  if (copies > static_cast<std::size_t>(repeat)) copies = static_cast<std::size_t>(repeat);
  if (size == 1) {
    std::memset(out + n, byte, copies);
    n += copies;
  } else {
    for (std::size_t i = 0; i < copies; ++i) n = put_restored(out, n, byte, true);
  }
  return copies;
}

void start_code_stream(Decoder& decoder, const SqueezedHeader& header, ReadMode mode, const InFile& in,
                       RestoredForm form) {
  decoder.mode = mode;
  decoder.text = form == RestoredForm::Text;
  std::size_t nodes = header.node_count > 0 ? static_cast<std::size_t>(header.node_count) : 1;
  for (std::size_t i = 0; i < nodes; ++i) decoder.tree[i] = header.tree[i];
  decoder.bit_position = NO_BYTE_IN_HAND;
  decoder.repeat_count = 0;
  if (mode == ReadMode::Strict) decoder.last_byte = END_OF_INPUT;
  decoder.finished = DecodeStatus::More;
  if (mode == ReadMode::Strict && header.node_count == 0) {
    // An empty input is written with no code-stream byte at all: the stamp
    // trailer follows the header directly. The lister's walk reads one byte
    // here anyway (it never reads the trailer); restoring must not.
    decoder.finished = DecodeStatus::End;
  }
  decoder.table.bits = 0;
  build_decode_table(decoder.table, decoder.tree, table_bits_for(in.len), decoder.text);
}

DecodeResult decode_block(Decoder& d, InFile& in, unsigned char* out, std::size_t capacity) {
  if (d.finished != DecodeStatus::More) return {0, d.finished};
  const bool strict = d.mode == ReadMode::Strict;
  const bool text = d.text;
  // The most that one restored byte takes in `out`.
  const std::size_t widest = text ? 2 : 1;
  BitIndex bit = d.bit_position <= 7 ? (in.pos - 1) * 8 + static_cast<std::size_t>(d.bit_position) + 1 : in.pos * 8;
  int last = d.last_byte;
  int repeat = d.repeat_count;
  std::size_t n = 0;
  DecodeStatus status = DecodeStatus::More;

  for (;;) {
    if (repeat > 0) {
      repeat -= static_cast<int>(put_copies(out, n, capacity, last, repeat, text));
      if (repeat > 0) break;
    }
    if (capacity - n < widest) break;
    if (d.table.bits > 0 && (bit >> 3) + LITERAL_LOOP_MARGIN <= in.len &&
        n + 2 * LOOKUPS_PER_TOP_UP <= capacity) {
      std::size_t before = n;
      n = decode_literals(d.table, in, bit, out, n, capacity);
      if (n != before) last = out[n - 1];
      if (capacity - n < widest) break;
    }
    int symbol = next_symbol(d, in, bit);
    if (symbol < 0 || symbol == EOF_SYMBOL) {
      status = symbol == EOF_SYMBOL ? DecodeStatus::End : DecodeStatus::DataEnded;
      break;
    }
    if (symbol != REPEAT_MARK) {
      n = put_restored(out, n, symbol, text);
      last = symbol;
      continue;
    }
    int count = next_symbol(d, in, bit);
    if (count == 0) {  // an escaped literal 0x90; what a repeat copies stays
      out[n++] = REPEAT_MARK;
      continue;
    }
    if (last < 0) {
      // Nothing to copy. The lister's walk answered the missing byte as the
      // end of the listing.
      status = strict ? DecodeStatus::RepeatAtStart : DecodeStatus::End;
      break;
    }
    if (count < 0 || count == EOF_SYMBOL) {
      // The count is missing. Strict refuses it; lenient gives the byte
      // once more, as the walk did, and decodes on.
      if (strict) {
        status = DecodeStatus::DataEnded;
        break;
      }
      count = END_OF_INPUT;
    }
    // Counts 1 and 2, which written files never hold, give two copies in
    // all, as the walk did.
    n = put_restored(out, n, last, text);
    repeat = count - 2;
  }

  in.pos = (bit + 7) >> 3;
  d.bit_position = (bit & 7) != 0 ? static_cast<int>(bit & 7) - 1 : NO_BYTE_IN_HAND;
  d.repeat_count = repeat > 0 ? repeat : 0;
  d.last_byte = last;
  if (status == DecodeStatus::DataEnded && in.error) status = DecodeStatus::ReadError;
  if (status != DecodeStatus::More) {
    d.finished = status;
    d.last_byte = END_OF_INPUT;  // a repeat at the start of the next file has nothing to copy
  }
  return {n, status};
}
