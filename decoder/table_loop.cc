#include "decoder/table_loop.h"

#include <cstdint>
#include <cstring>

#include "format/squeezed_format.h"
#include "platform/end_of_input.h"

namespace {

// Stores a word's bytes at `out`, its lowest byte first.
inline void store_bytes(unsigned char* out, std::uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap32(word);
#endif
  std::memcpy(out, &word, sizeof word);
}

inline void store_bytes(unsigned char* out, std::uint64_t word) {
  std::memcpy(out, &word, sizeof word);  // every byte the same: no order to keep
}

// Entries taken between two top-ups of the bit word: each uses at most
// MAX_TABLE_BITS, and a top-up leaves at least 56 bits.
constexpr int LOOKUPS_PER_TOP_UP = 4;
static_assert(LOOKUPS_PER_TOP_UP * MAX_TABLE_BITS <= 56, "a top-up must cover every lookup before the next");
static_assert(TABLE_LOOP_ROOM == LOOKUPS_PER_TOP_UP * 3 + 1, "room for a group of four-byte stores");

// The byte a repeat copies after out[from..n): the last one that is not an
// escaped 0x90 (no literal and no copy is ever 0x90), else `last` as it was
// at `from`.
inline int last_restored(const unsigned char* out, std::size_t from, std::size_t n, int last) {
  while (n > from) {
    if (out[--n] != REPEAT_MARK) return out[n];
  }
  return last;
}

// The loop itself, compiled twice on x86-64 (see run_table_loop).
__attribute__((always_inline)) inline void table_loop(const DecodeTable& table, const unsigned char* buffer,
                                                      std::size_t last_load, unsigned char* out,
                                                      std::size_t capacity, TableLoopState& s) {
  const DecodeEntry* const entries = table.entries.data();
  const std::uint64_t mask = (std::uint64_t{1} << table.bits) - 1;
  const unsigned char* const load_limit = buffer + last_load;
  std::size_t n = s.n;
  std::size_t from = n;  // s.last is what a repeat copies as of out[from]
  int last = s.last;

  // The bits ahead in one word, topped up without a branch: each top-up
  // takes whole bytes so that 56 to 63 bits are in hand, and the lookups
  // between top-ups wait only for the table load before them.
  const unsigned char* p = buffer + (s.bit >> 3);
  std::uint64_t ahead = load_bits(p) >> (s.bit & 7);
  unsigned bits_ahead = 64 - static_cast<unsigned>(s.bit & 7);
  p += 8;
  while (n + TABLE_LOOP_ROOM <= capacity) {
    DecodeEntry e = 0;
    int i = 0;
    for (; i < LOOKUPS_PER_TOP_UP; ++i) {
      e = entries[ahead & mask];
      if (entry_bytes(e) == 0) break;
      ahead >>= entry_bits(e);
      bits_ahead -= entry_bits(e);
      store_bytes(out + n, static_cast<std::uint32_t>(e >> 8));
      n += entry_bytes(e);
    }
    if (i < LOOKUPS_PER_TOP_UP) {
      // A repeat or an escaped 0x90, its count from the entry or, when the
      // bits in hand hold it, from the step after the mark.
      unsigned used;
      int count;
      if (entry_is_repeat(e)) {
        used = entry_bits(e);
        count = entry_repeat_count(e);
      } else if (entry_is_mark(e) && bits_ahead >= entry_bits(e) + static_cast<unsigned>(table.bits)) {
        const DecodeStep c = table.steps[(ahead >> entry_bits(e)) & mask];
        if (step_is_node(c) || step_value(c) == EOF_SYMBOL) break;
        used = entry_bits(e) + step_bits(c);
        count = step_value(c);
      } else {
        break;
      }
      if (count == 0) {
        out[n++] = REPEAT_MARK;  // what a repeat copies stays
      } else {
        // Placed here unless it copies nothing, copies an LF that goes
        // out as CR LF, or does not fit.
        last = last_restored(out, from, n, last);
        from = n;
        const std::size_t copies = count > 2 ? static_cast<std::size_t>(count - 1) : 1;
        if (last < 0 || (table.text && last == '\n') || n + copies + 8 > capacity) break;
        const std::uint64_t pattern = static_cast<std::uint64_t>(last) * 0x0101010101010101u;
        for (std::size_t at = 0; at < copies; at += 8) store_bytes(out + n + at, pattern);
        n += copies;
        from = n;
      }
      ahead >>= used;
      bits_ahead -= used;
    }
    if (p > load_limit) break;
    ahead |= load_bits(p) << bits_ahead;
    p += (63 - bits_ahead) >> 3;
    bits_ahead |= 56;
  }
  s.bit = static_cast<std::size_t>(p - buffer) * 8 - bits_ahead;
  s.n = n;
  s.last = last_restored(out, from, n, last);
}

void plain_table_loop(const DecodeTable& table, const unsigned char* buffer, std::size_t last_load,
                      unsigned char* out, std::size_t capacity, TableLoopState& s) {
  table_loop(table, buffer, last_load, out, capacity, s);
}

#if defined(__x86_64__) && defined(__GNUC__)
// With BMI2 a shift by a register count neither reads nor writes the flags,
// so each lookup's shift waits only for its entry.
__attribute__((target("bmi2"))) void bmi2_table_loop(const DecodeTable& table, const unsigned char* buffer,
                                                       std::size_t last_load, unsigned char* out,
                                                       std::size_t capacity, TableLoopState& s) {
  table_loop(table, buffer, last_load, out, capacity, s);
}
#endif

bool g_plain_only = false;

}  // namespace

void use_plain_table_loop(bool plain) { g_plain_only = plain; }

void run_table_loop(const DecodeTable& table, const unsigned char* buffer, std::size_t last_load,
                    unsigned char* out, std::size_t capacity, TableLoopState& s) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool bmi2 = __builtin_cpu_supports("bmi2");
  if (bmi2 && !g_plain_only) {
    bmi2_table_loop(table, buffer, last_load, out, capacity, s);
    return;
  }
#endif
  plain_table_loop(table, buffer, last_load, out, capacity, s);
}
