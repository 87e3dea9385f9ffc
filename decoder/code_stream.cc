#include "decoder/code_stream.h"

#include <cassert>
#include <cstring>
#include <limits>

#include "decoder/table_loop.h"

namespace {

// Where the decoder is in the input: the index of the next unused bit,
// counted from the first bit of the input's buffer. While decoding, this is
// the whole bit reader; the Decoder's bit_position and the input's position
// are brought back in line with it on the way out.
using BitIndex = std::size_t;

// The table a file starts with is sized by the code stream known to lie
// ahead, the bytes buffered past the header (a whole small file): a short
// stream gets a small table or none, so building never costs more than a
// fraction of the decoding. Past those bytes the table grows with the stream
// read so far, by at least TABLE_GROWTH_BITS and to START_TABLE_BITS at
// least, once table_bits_for that much stream answers the larger k.
constexpr int START_TABLE_BITS = 8;
constexpr int TABLE_GROWTH_BITS = 2;

long long never() { return std::numeric_limits<long long>::max(); }

int grown_bits(int bits) {
  int next = bits < START_TABLE_BITS ? START_TABLE_BITS : bits + TABLE_GROWTH_BITS;
  return next < MAX_TABLE_BITS ? next : MAX_TABLE_BITS;
}

// Builds the table with `bits` for the code stream that starts at input
// offset `start`, and sets where it grows next.
void build_table(Decoder& d, int bits, long long start) {
  build_decode_table(d.table, d.tree, bits, d.text);
  d.table_start = start;
  d.table_grows_at = bits >= MAX_TABLE_BITS ? never() : start + table_stream_bytes(grown_bits(bits));
}

// The next larger table, once the code stream has reached its growth point.
void grow_table(Decoder& d) { build_table(d, grown_bits(d.table.bits), d.table_start); }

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
    }
    unsigned b = (in.buffer[byte] >> (bit & 7)) & 1u;
    ++bit;
    int ref = d.tree[static_cast<std::size_t>(node)][b];
    if (ref < 0) return -(ref + 1);
    node = ref;
  }
}

// The next symbol: from the step table while eight bytes lie ahead in the
// buffer (one load then holds at least 57 bits, more than any step uses), by
// the walk otherwise, and by the walk from the step's node where a code is
// longer than the table.
inline int next_symbol(Decoder& d, InFile& in, BitIndex& bit) {
  const std::size_t byte = bit >> 3;
  if (d.table.bits > 0 && byte + 8 <= in.len) {
    const std::uint64_t ahead = load_bits(in.buffer + byte) >> (bit & 7);
    const DecodeStep s = d.table.steps[ahead & ((std::uint64_t{1} << d.table.bits) - 1)];
    bit += step_bits(s);
    if (step_is_node(s)) return walk_from(d, in, bit, step_value(s));
    return step_value(s);
  }
  return walk_from(d, in, bit, 0);
}

}  // namespace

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
  // The bytes buffered past the header bound how much of the stream is
  // known to come; a file too small for a table is walked.
  build_table(decoder, table_bits_for(in.len - in.pos), in.buffer_offset + static_cast<long long>(in.pos));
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
    // A walk round a cycle of the tree (which only the lenient reader lets
    // through) can pass several growth points at once.
    while (in.buffer_offset + static_cast<long long>(bit >> 3) >= d.table_grows_at) grow_table(d);
    if (d.table.bits > 0 && (bit >> 3) + TABLE_LOOP_MARGIN <= in.len && n + TABLE_LOOP_ROOM <= capacity) {
      // The loop stops at the growth point too, so the larger table comes in time.
      std::size_t last_load = in.len - 8;
      const long long grows_at = d.table_grows_at - in.buffer_offset;
      // The growth point lies ahead (the loop above saw to it); were it ever
      // behind, the count would turn into a huge length past the buffer.
      assert(grows_at > static_cast<long long>(bit >> 3));
      if (grows_at <= static_cast<long long>(bit >> 3)) {
        status = DecodeStatus::ReadError;
        break;
      }
      if (grows_at < static_cast<long long>(last_load)) last_load = static_cast<std::size_t>(grows_at);
      TableLoopState s{bit, n, last};
      run_table_loop(d.table, in.buffer, last_load, out, capacity, s, d.plain_table_loop);
      bit = s.bit;
      n = s.n;
      last = s.last;
      if (capacity - n < widest) break;
    }
    const BitIndex symbol_start = bit;
    int symbol = next_symbol(d, in, bit);
    if (symbol < 0 && d.input_continues) {
      bit = symbol_start;
      status = DecodeStatus::NeedsInput;
      break;
    }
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
    if (count < 0 && d.input_continues) {  // the mark waits with its count
      bit = symbol_start;
      status = DecodeStatus::NeedsInput;
      break;
    }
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
  if (status != DecodeStatus::More && status != DecodeStatus::NeedsInput) {
    d.finished = status;
    d.last_byte = END_OF_INPUT;  // a repeat at the start of the next file has nothing to copy
  }
  return {n, status};
}
