// Decoding one chunk of a code stream that lies whole in memory, from a
// known or a guessed start: the pieces from which the run's threads decode
// one large file at once (parallel_decode.h).
//
// A chunk is decoded from the start it is given up to the first symbol
// boundary at or past `tail_end`, into the caller's buffer. Where the
// pre-coder state at the start is a guess, what a repeat copies is
// UNKNOWN_BYTE until the chunk's first literal: a repeat before it places
// its copies as 0 and notes where they lie, to be filled in once the chunk
// before says which byte they copy (raw bytes; as CR LF text, whose length
// depends on the byte, it stops the chunk: NeedsLastByte). So no byte handed
// on ever depends on the guess, and a chunk that begins inside a run is not
// decoded again on the ordered thread. The
// boundaries met in the chunk's first bits (head) and in the bits past
// `tail_begin` (tail) are kept with their state, so that the decoding of the
// chunk before can be matched to this one where both meet, bit and state.
// Past the head, the first boundary at or past each point of a grid is kept
// too (marks): a decoding from the true position that lands on a mark in the
// same state has met this one, and this one's bytes from there are true. So
// a chunk whose guess misses (codes of nearly one length keep a wrong guess
// apart for a while) is decoded again only up to where the two meet.
//
// Fast path: held to the bit-by-bit walk of tests/support/walk_reference.h
// through the sequential decoder by tests/unit/parallel_decode_test.cc and
// the decoder_fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/decode_table.h"
#include "decoder/squeezed_header.h"

// What a repeat copies at a guessed start, until a literal is met.
constexpr int UNKNOWN_BYTE = -2;

// Restored bytes that copy UNKNOWN_BYTE: placed as 0 and counted in no
// sum, filled in once the byte is known.
struct UnknownCopies {
  std::uint32_t at = 0;
  std::uint32_t count = 0;
};
constexpr std::size_t UNKNOWN_COPIES_ROOM = 4;

// The state between two symbols, and where the chunk stands there.
struct SymbolBoundary {
  std::uint32_t bit = 0;  // from the chunk's first bit
  std::uint32_t out = 0;  // restored bytes placed before it
  std::int16_t last = 0;  // what a repeat copies: a byte, END_OF_INPUT or UNKNOWN_BYTE
  bool mark = false;      // a repeat mark waits for its count
  std::uint16_t sum = 0;  // of the restored bytes placed before it
};

enum class ChunkStop {
  Tail,           // the first boundary at or past tail_end
  Met,            // a mark of `meet` (ChunkJob), in the same state
  OutputFull,     // too little room for one more symbol's bytes
  NeedsLastByte,  // a repeat before the first literal of a guessed start, where
                  // its copies cannot be filled in later
  End,            // the end symbol (lenient: or a repeat with nothing to copy)
  DataEnded,      // the bytes ended inside a symbol
  CountMissing,   // strict: the end symbol where a repeat's count belongs
  RepeatAtStart,  // strict: a repeat with nothing to copy
};

// The most bytes one symbol places: a repeat's 254 copies, as CR LF pairs.
constexpr std::size_t SYMBOL_ROOM = 2 * 255 + 16;

struct ChunkJob {
  const DecodeTable* table = nullptr;  // built for `tree`, read only
  const DecodeTree* tree = nullptr;
  bool strict = false;
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  std::size_t head_end = 0;    // boundaries below this bit go to head
  std::size_t tail_begin = 0;  // boundaries from this bit to tail_end go to tail
  std::size_t tail_end = 0;
  unsigned char* out = nullptr;
  std::size_t capacity = 0;  // more than SYMBOL_ROOM
  SymbolBoundary* head = nullptr;
  std::size_t head_room = 0;
  SymbolBoundary* tail = nullptr;
  std::size_t tail_room = 0;
  // Grid points at grid_bits, 2 * grid_bits, ... below tail_begin (0: none).
  // Mark j is the first boundary at or past point j + 1; a boundary past
  // several points is the mark of each.
  std::size_t grid_bits = 0;
  SymbolBoundary* marks = nullptr;  // kept here, up to mark_room
  std::size_t mark_room = 0;
  // Another decoding's marks: where this one lands on one of them, bit,
  // repeat mark and the byte a repeat copies (unless that one's is
  // UNKNOWN_BYTE), it stops there (Met). No marks are kept then.
  const SymbolBoundary* meet = nullptr;
  std::size_t meet_count = 0;
  // Raw bytes only: a repeat of UNKNOWN_BYTE places its copies to be filled
  // in (ChunkResult::unknown) instead of stopping, while there is room to
  // note them. (As CR LF text a copy's length depends on the byte.)
  bool fill_later = false;
};

struct ChunkResult {
  SymbolBoundary stop;  // where decoding stopped (for End: after the end symbol)
  ChunkStop why = ChunkStop::Tail;
  std::size_t heads = 0, tails = 0;  // boundaries kept
  std::size_t marks = 0;
  std::size_t met = 0;  // for Met: the mark met
  // The copies of UNKNOWN_BYTE placed, all before the first literal, rising.
  UnknownCopies unknown[UNKNOWN_COPIES_ROOM];
  std::size_t unknowns = 0;
};

// The copies of UNKNOWN_BYTE among the first `out` bytes of `r`'s output.
std::size_t unknown_copies_before(const ChunkResult& r, std::size_t out);

// Fills in the copies of UNKNOWN_BYTE from `from` on with `byte`; the sum
// they add to the bytes from `from` to `to`.
std::uint16_t fill_unknown_copies(const ChunkResult& r, unsigned char* out, std::size_t from, std::size_t to, int byte);

// Decodes job.bytes from `start` (its out and sum taken as 0); every kept
// boundary and the stop carry the sum of the bytes placed before them.
void decode_chunk(const ChunkJob& job, const SymbolBoundary& start, ChunkResult& result);

// Decodes a chunk from a guessed start on one of the eight bits from
// `start`'s: the last whose decoding does not end (an end symbol, a count
// missing, a repeat with nothing to copy) short of the tail and of the
// input's last bytes, else the one that went furthest. On codes of nearly
// one length a guess on the wrong bit of a byte stays off the true path for
// long, but meets the end symbol's code now and then, which the true path
// never does short of the stream's end. A path from a bit just before the
// true one soon joins it and lives on, one from a bit after it mostly meets
// the end first: so the bits are tried from the last.
// Only a faster join comes of it: a guess is used only where the true path
// meets it, so which one is taken never changes a restored byte.
void decode_guessed_chunk(const ChunkJob& job, const SymbolBoundary& start, ChunkResult& result);
