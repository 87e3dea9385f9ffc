#include "decoder/chunk_decode.h"

#include <cstring>

#include "decoder/code_stream.h"
#include "decoder/table_loop.h"
#include "format/squeezed_format.h"
#include "platform/streams/in_file.h"

namespace {

// The walk, one bit at a time from `node`: the symbol, or END_OF_INPUT when
// the bytes end first.
int walk_from(const ChunkJob& job, std::size_t& bit, int node) {
  for (;;) {
    const std::size_t byte = bit >> 3;
    if (byte >= job.size) return END_OF_INPUT;
    const unsigned b = (job.bytes[byte] >> (bit & 7)) & 1u;
    ++bit;
    const int ref = (*job.tree)[static_cast<std::size_t>(node)][b];
    if (ref < 0) return -(ref + 1);
    node = ref;
  }
}

// The next symbol: from the step table while eight bytes lie ahead, by the
// walk otherwise and past the table's bits.
inline int next_symbol(const ChunkJob& job, std::size_t& bit) {
  const DecodeTable& table = *job.table;
  const std::size_t byte = bit >> 3;
  if (table.bits > 0 && byte + 8 <= job.size) {
    const std::uint64_t ahead = load_bits(job.bytes + byte) >> (bit & 7);
    const DecodeStep s = table.steps[ahead & ((std::uint64_t{1} << table.bits) - 1)];
    bit += step_bits(s);
    if (step_is_node(s)) return walk_from(job, bit, step_value(s));
    return step_value(s);
  }
  return walk_from(job, bit, 0);
}

// Sets the sum of each boundary in [first, first + count), whose offsets
// rise, carrying on from the sum `sum` of out[0..at).
void sum_boundaries(const unsigned char* out, SymbolBoundary* first, std::size_t count, std::size_t& at,
                    std::uint16_t& sum) {
  for (std::size_t i = 0; i < count; ++i) {
    SymbolBoundary& b = first[i];
    if (b.out < at) {  // lists that overlap: start again
      at = 0;
      sum = 0;
    }
    sum = add_to_sum(sum, out + at, b.out - at);
    at = b.out;
    b.sum = sum;
  }
}

}  // namespace

void decode_chunk(const ChunkJob& job, const SymbolBoundary& start, ChunkResult& r) {
  const DecodeTable& table = *job.table;
  const bool text = table.text;
  unsigned char* const out = job.out;
  std::size_t bit = start.bit;
  std::size_t n = 0;
  int last = start.last;
  bool mark = start.mark;
  r.heads = r.tails = r.marks = r.unknowns = 0;
  // The table loop stops short of the tail, whose boundaries are all kept.
  std::size_t last_load = job.size >= 8 ? job.size - 8 : 0;
  const std::size_t tail_byte = job.tail_begin >> 3;
  if (tail_byte < last_load + 16) last_load = tail_byte > 16 ? tail_byte - 16 : 0;

  auto boundary = [&](std::size_t at) {
    SymbolBoundary b;
    b.bit = static_cast<std::uint32_t>(at);
    b.out = static_cast<std::uint32_t>(n);
    b.last = static_cast<std::int16_t>(last);
    b.mark = mark;
    return b;
  };
  auto stop = [&](ChunkStop why, std::size_t at) {
    r.why = why;
    r.stop = boundary(at);
  };

  // The next grid point, and the index of its mark.
  const std::size_t never = static_cast<std::size_t>(-1);
  std::size_t grid = never, grid_index = 0;
  if (job.grid_bits > 0) {
    grid_index = bit > job.grid_bits ? (bit - 1) / job.grid_bits : 0;
    grid = (grid_index + 1) * job.grid_bits;
    if (grid >= job.tail_begin) grid = never;
  }

  for (;;) {
    if (bit < job.head_end && r.heads < job.head_room) job.head[r.heads++] = boundary(bit);
    if (bit >= grid) {
      bool met = false;
      for (; bit >= grid && grid < job.tail_begin; grid += job.grid_bits, ++grid_index) {
        if (job.meet) {
          if (grid_index >= job.meet_count) continue;
          const SymbolBoundary& m = job.meet[grid_index];
          if (m.bit == bit && m.mark == mark && (m.last == UNKNOWN_BYTE || m.last == last)) {
            met = true;
            break;
          }
        } else if (r.marks < job.mark_room) {
          job.marks[r.marks++] = boundary(bit);
        }
      }
      if (met) {
        r.met = grid_index;
        stop(ChunkStop::Met, bit);
        break;
      }
      if (grid >= job.tail_begin) grid = never;
    }
    if (bit >= job.tail_end) {
      stop(ChunkStop::Tail, bit);
      break;
    }
    if (bit >= job.tail_begin && r.tails < job.tail_room) job.tail[r.tails++] = boundary(bit);
    if (job.capacity - n < SYMBOL_ROOM) {
      stop(ChunkStop::OutputFull, bit);
      break;
    }
    // The loop stops short of the next grid point, whose first boundary
    // the steps below then find.
    std::size_t load_limit = last_load;
    if (grid != never) {
      const std::size_t g = grid >> 3;
      if (g < load_limit + TABLE_LOOP_MARGIN) load_limit = g > TABLE_LOOP_MARGIN ? g - TABLE_LOOP_MARGIN : 0;
    }
    if (!mark && table.bits > 0 && bit >= job.head_end && (bit >> 3) + TABLE_LOOP_MARGIN <= job.size &&
        (bit >> 3) < load_limit) {
      TableLoopState s{bit, n, last};
      run_table_loop(table, job.bytes, load_limit, out, job.capacity - SYMBOL_ROOM, s);
      if (s.bit != bit) {
        bit = s.bit;
        n = s.n;
        last = s.last;
        continue;  // a boundary again, checked from the top
      }
    }
    const std::size_t before = bit;
    const int symbol = next_symbol(job, bit);
    if (!mark) {
      if (symbol < 0 || symbol == EOF_SYMBOL) {
        stop(symbol == EOF_SYMBOL ? ChunkStop::End : ChunkStop::DataEnded, bit);
        break;
      }
      if (symbol == REPEAT_MARK) {
        mark = true;
        continue;
      }
      n = put_restored(out, n, symbol, text);
      last = symbol;
      continue;
    }
    int count = symbol;
    if (count == 0) {  // an escaped literal 0x90; what a repeat copies stays
      mark = false;
      out[n++] = REPEAT_MARK;
      continue;
    }
    if (last == UNKNOWN_BYTE) {
      // Copies of a byte not known yet: noted, placed as 0.
      const std::size_t copies = count > 2 && count != EOF_SYMBOL ? static_cast<std::size_t>(count - 1) : 1;
      if (!job.fill_later || (count <= 0 || count == EOF_SYMBOL) ||
          (r.unknowns == UNKNOWN_COPIES_ROOM && r.unknown[r.unknowns - 1].at + r.unknown[r.unknowns - 1].count != n)) {
        stop(ChunkStop::NeedsLastByte, before);
        break;
      }
      mark = false;
      if (r.unknowns > 0 && r.unknown[r.unknowns - 1].at + r.unknown[r.unknowns - 1].count == n) {
        r.unknown[r.unknowns - 1].count += static_cast<std::uint32_t>(copies);
      } else {
        r.unknown[r.unknowns].at = static_cast<std::uint32_t>(n);
        r.unknown[r.unknowns++].count = static_cast<std::uint32_t>(copies);
      }
      std::memset(out + n, 0, copies);
      n += copies;
      continue;
    }
    mark = false;
    if (last < 0) {
      // Nothing to copy: the lister's walk ended the listing here.
      stop(job.strict ? ChunkStop::RepeatAtStart : ChunkStop::End, bit);
      break;
    }
    if (count < 0 || count == EOF_SYMBOL) {
      if (job.strict) {
        stop(count < 0 ? ChunkStop::DataEnded : ChunkStop::CountMissing, bit);
        break;
      }
      count = END_OF_INPUT;  // lenient: the byte once more, and on
    }
    n = put_restored(out, n, last, text);
    for (int i = 2; i < count; ++i) n = put_restored(out, n, last, text);
  }

  std::size_t at = 0;
  std::uint16_t sum = 0;
  sum_boundaries(out, job.head, r.heads, at, sum);
  sum_boundaries(out, job.marks, r.marks, at, sum);
  sum_boundaries(out, job.tail, r.tails, at, sum);
  sum_boundaries(out, &r.stop, 1, at, sum);
}

std::size_t unknown_copies_before(const ChunkResult& r, std::size_t out) {
  std::size_t copies = 0;
  for (std::size_t i = 0; i < r.unknowns && r.unknown[i].at < out; ++i) {
    const std::size_t end = r.unknown[i].at + r.unknown[i].count;
    copies += (end < out ? end : out) - r.unknown[i].at;
  }
  return copies;
}

std::uint16_t fill_unknown_copies(const ChunkResult& r, unsigned char* out, std::size_t from, std::size_t to,
                                  int byte) {
  for (std::size_t i = 0; i < r.unknowns; ++i) {
    const std::size_t at = r.unknown[i].at, end = at + r.unknown[i].count;
    if (end <= from) continue;
    const std::size_t first = at > from ? at : from;
    std::memset(out + first, byte, end - first);
  }
  const std::size_t copies = unknown_copies_before(r, to) - unknown_copies_before(r, from);
  return static_cast<std::uint16_t>(copies * static_cast<unsigned>(byte));
}

void decode_guessed_chunk(const ChunkJob& job, const SymbolBoundary& start, ChunkResult& r) {
  // A stop short of the tail and of the input's last bytes (where a stream
  // ends, before its trailer) is one the true path does not make.
  constexpr std::size_t END_BYTES = 64;
  auto off_path = [&job](const ChunkResult& c) {
    const bool ended = c.why == ChunkStop::End || c.why == ChunkStop::CountMissing ||
                       c.why == ChunkStop::RepeatAtStart || c.why == ChunkStop::DataEnded;
    return ended && c.stop.bit / 8 + END_BYTES < job.size;
  };
  constexpr std::uint32_t PHASES = 8;
  SymbolBoundary at = start;
  std::uint32_t best = 0, furthest = 0;
  for (std::uint32_t tried = 0; tried < PHASES; ++tried) {
    const std::uint32_t phase = PHASES - 1 - tried;
    at.bit = start.bit + phase;
    decode_chunk(job, at, r);
    if (!off_path(r)) return;
    if (tried == 0 || r.stop.bit > furthest) {
      best = phase;
      furthest = r.stop.bit;
    }
  }
  if (best == 0) return;
  at.bit = start.bit + best;
  decode_chunk(job, at, r);
}
