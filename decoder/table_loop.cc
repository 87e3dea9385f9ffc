#include "decoder/table_loop.h"

#include <cstdint>
#include <cstring>

#include "format/squeezed_format.h"
#include "platform/streams/in_file.h"

namespace {

// Stores a word's bytes at `out`, its lowest byte first.
inline void store_bytes(unsigned char* out, std::uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap32(word);
#endif
  std::memcpy(out, &word, sizeof word);
}

// Stores a word as it lies in memory: a pattern made by memory_word.
inline void store_bytes(unsigned char* out, std::uint64_t word) { std::memcpy(out, &word, sizeof word); }

inline std::uint64_t memory_word(const char (&bytes)[9]) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Entries taken after each top-up of the bit word. The top-up comes after
// the group's first lookup has its index and before that entry's bits are
// dropped, so it waits on nothing the lookups wait on; it leaves at least
// 56 bits, enough for the group and the next group's first index.
constexpr int LOOKUPS_PER_TOP_UP = 3;
static_assert(56 - LOOKUPS_PER_TOP_UP * MAX_TABLE_BITS >= MAX_TABLE_BITS,
              "a top-up must cover the group and the next index");
static_assert(56 >= 2 * MAX_TABLE_BITS, "a top-up must cover a repeat mark and its count");
static_assert(TABLE_LOOP_ROOM == LOOKUPS_PER_TOP_UP * 3 + 1, "room for a group of four-byte stores");

// A run's copies are stored eight at a time; SHORT_RUN of them always.
constexpr std::size_t SHORT_RUN = 32;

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
                                                      std::size_t last_load, unsigned char* out, std::size_t capacity,
                                                      TableLoopState& s) {
  const DecodeLength* const lengths = table.lengths.data();
  const DecodeEntry* const entries = table.entries.data();
  const std::uint64_t mask = (std::uint64_t{1} << table.bits) - 1;
  const unsigned char* const load_limit = buffer + last_load;
  std::size_t n = s.n;
  std::size_t from = n;  // s.last is what a repeat copies as of out[from]
  int last = s.last;

  // The bits ahead in one word; the bits in hand end where `p` starts. A
  // top-up takes whole bytes so that 56 to 63 bits are in hand, without a
  // branch. The first load holds at least 57 bits; 49 to 56 of them are
  // counted, so that they end on a byte.
  const unsigned char* p = buffer + (s.bit >> 3);
  std::uint64_t ahead = load_bits(p) >> (s.bit & 7);
  unsigned bits_ahead = 56 - static_cast<unsigned>(s.bit & 7);
  p += 7;
  auto top_up = [&] {
    ahead |= load_bits(p) << bits_ahead;
    p += (63 - bits_ahead) >> 3;
    bits_ahead |= 56;
  };
  // Each lookup gives its bytes and drops its bits, the next index taken
  // from what is left: the loop's one chain of waits. A group's three
  // lookups are written out, with no count of them to keep.
  auto take = [&](std::uint64_t at, unsigned length) {
    const DecodeEntry e = entries[at];
    ahead >>= length;
    bits_ahead -= length;
    store_bytes(out + n, entry_byte_word(e));
    n += entry_bytes(e);
  };
  static_assert(LOOKUPS_PER_TOP_UP == 3, "the group below is written out for three lookups");
  const std::size_t last_group = capacity - TABLE_LOOP_ROOM;  // the caller leaves room for one
  std::uint64_t i;
  while (n <= last_group && p <= load_limit) {
    i = ahead & mask;
    unsigned length = lengths[i];
    if (!(length & LENGTH_GIVES_NO_BYTE)) {
      top_up();
      take(i, length);
      i = ahead & mask;
      length = lengths[i];
      if (!(length & LENGTH_GIVES_NO_BYTE)) {
        take(i, length);
        i = ahead & mask;
        length = lengths[i];
        if (!(length & LENGTH_GIVES_NO_BYTE)) {
          take(i, length);
          continue;
        }
      }
      if (p > load_limit) break;
    }
    const DecodeEntry e = entries[i];
    // A repeat or an escaped 0x90, its count from the entry or from the
    // step after the mark; a top-up first puts the count's bits in hand.
    top_up();
    unsigned used;
    int count;
    if (entry_is_repeat(e)) {
      used = entry_bits(e);
      count = entry_repeat_count(e);
    } else if (entry_is_mark(e)) {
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
      // Placed here unless it copies nothing or does not fit; in text form
      // a copied LF goes out as CR LF. Most repeats are short runs, which
      // the first four stores place whole, without a branch on the length.
      last = last_restored(out, from, n, last);
      from = n;
      const std::size_t copies = count > 2 ? static_cast<std::size_t>(count - 1) : 1;
      const bool pairs = table.text && last == '\n';
      const std::size_t size = pairs ? 2 * copies : copies;
      if (last < 0 || n + size + SHORT_RUN > capacity) break;
      const std::uint64_t pattern =
          pairs ? memory_word("\r\n\r\n\r\n\r\n") : static_cast<std::uint64_t>(last) * 0x0101010101010101u;
      for (std::size_t at = 0; at < SHORT_RUN; at += 8) store_bytes(out + n + at, pattern);
      for (std::size_t at = SHORT_RUN; at < size; at += 8) store_bytes(out + n + at, pattern);
      n += size;
      from = n;
    }
    ahead >>= used;
    bits_ahead -= used;
  }
  s.bit = static_cast<std::size_t>(p - buffer) * 8 - bits_ahead;
  s.n = n;
  s.last = last_restored(out, from, n, last);
}

// Both loops start on a cache line, so where the linker happens to place
// them does not move their speed from one build to the next.
__attribute__((aligned(64))) void plain_table_loop(const DecodeTable& table, const unsigned char* buffer,
                                                   std::size_t last_load, unsigned char* out, std::size_t capacity,
                                                   TableLoopState& s) {
  table_loop(table, buffer, last_load, out, capacity, s);
}

#if defined(__x86_64__) && defined(__GNUC__)
// With BMI2 a shift by a register count neither reads nor writes the flags,
// so each lookup's shift waits only for its entry.
__attribute__((target("bmi2"), aligned(64))) void bmi2_table_loop(const DecodeTable& table, const unsigned char* buffer,
                                                                  std::size_t last_load, unsigned char* out,
                                                                  std::size_t capacity, TableLoopState& s) {
  table_loop(table, buffer, last_load, out, capacity, s);
}
#endif

}  // namespace

void run_table_loop(const DecodeTable& table, const unsigned char* buffer, std::size_t last_load, unsigned char* out,
                    std::size_t capacity, TableLoopState& s, bool plain) {
#if defined(__x86_64__) && defined(__GNUC__)
  // The one-time processor check, kept where it is made.
  static const bool bmi2 = __builtin_cpu_supports("bmi2");
  if (bmi2 && !plain) {
    bmi2_table_loop(table, buffer, last_load, out, capacity, s);
    return;
  }
#else
  (void)plain;  // the plain loop is the only one here
#endif
  plain_table_loop(table, buffer, last_load, out, capacity, s);
}
