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
  if (bits > d.table.bits) build_decode_table(d.table, d.tree, bits);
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
    bit += e.bits;
    if (e.leaf) return e.value;
    return walk_from(d, in, bit, e.value);
  }
  return walk_from(d, in, bit, 0);
}

}  // namespace

void start_code_stream(Decoder& decoder, const SqueezedHeader& header, ReadMode mode, const InFile& in) {
  decoder.mode = mode;
  std::size_t nodes = header.node_count > 0 ? static_cast<std::size_t>(header.node_count) : 1;
  for (std::size_t i = 0; i < nodes; ++i) decoder.tree[i] = header.tree[i];
  decoder.bit_position = NO_BYTE_IN_HAND;
  decoder.repeat_count = 0;
  if (mode == ReadMode::Strict) decoder.last_byte = END_OF_INPUT;
  decoder.finished = DecodeStatus::More;
  decoder.table.bits = 0;
  build_decode_table(decoder.table, decoder.tree, table_bits_for(in.len - in.pos));
}

DecodeResult decode_block(Decoder& d, InFile& in, unsigned char* out, std::size_t capacity) {
  if (d.finished != DecodeStatus::More) return {0, d.finished};
  const bool strict = d.mode == ReadMode::Strict;
  BitIndex bit = d.bit_position <= 7 ? (in.pos - 1) * 8 + static_cast<std::size_t>(d.bit_position) + 1 : in.pos * 8;
  int last = d.last_byte;
  int repeat = d.repeat_count;
  std::size_t n = 0;
  DecodeStatus status = DecodeStatus::More;

  for (;;) {
    if (repeat > 0) {
      std::size_t copies = static_cast<std::size_t>(repeat) < capacity - n ? static_cast<std::size_t>(repeat) : capacity - n;
      std::memset(out + n, last, copies);
      n += copies;
      repeat -= static_cast<int>(copies);
    }
    if (n == capacity) break;
    int symbol = next_symbol(d, in, bit);
    if (symbol < 0 || symbol == EOF_SYMBOL) {
      status = symbol == EOF_SYMBOL ? DecodeStatus::End : DecodeStatus::DataEnded;
      break;
    }
    if (symbol != REPEAT_MARK) {
      out[n++] = static_cast<unsigned char>(symbol);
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
    out[n++] = static_cast<unsigned char>(last);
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
