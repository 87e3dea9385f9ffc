// The writer of a squeezed file's header and code stream, and the two
// writers that end the program on a failed write.
//
// The header is magic, checksum, stored name, node count and the decode tree
// (the inner nodes of the analysis, root first). The code stream is produced
// a byte at a time by the packer, which pulls pre-coded bytes as it needs
// them and packs their codes least significant bit first.
#pragma once

#include <cstdint>

#include "platform/in_file.h"
#include "platform/out_stream.h"
#include "squeezer/huffman_code.h"
#include "squeezer/run_coder.h"

// Writes one byte. When the write fails and the stream is in its error state:
// "vorn: write error\n" on standard error and program_exit(1), which also
// removes a pending unfinished output file.
void put_byte_or_exit(OutStream& out, int byte);

// Writes a word low byte first. When the stream is then in its error state:
// "vorn: write error\n" on standard error and program_exit(1).
void put_word_or_exit(OutStream& out, std::uint16_t word);

// Writes the header for the analysed file: MAGIC_SQUEEZED, the checksum of
// the first pass, the name without a drive prefix and its NUL, the node count
// and the node records. Ends the program like put_byte_or_exit on failure.
void write_header(OutStream& out, const char* name);

// Puts the packer at the start of a code stream and clears its report of
// uncoded symbols. analyze_input ends with it.
void reset_packer();

// The packer. Codes enter the accumulator at bit `held_bits` and bytes leave
// it from bit 0, which gives the same bytes as sending the codes one bit at a
// time from their bit 0 upward. When fewer than 8 bits are held, codes are
// added until REFILL_BITS or more are held (or the stream has ended), so
// most calls only hand out a byte; before a code is added fewer than
// REFILL_BITS bits are held.
struct Packer {
  std::uint64_t held;  // the unsent bits, the next one in bit 0
  int held_bits;
  int current_symbol;  // EOF_SYMBOL once the pre-coded stream is exhausted
  bool met_uncoded;
};
constexpr int REFILL_BITS = 48;
static_assert(REFILL_BITS - 1 + MAX_CODE_BITS <= 64, "the accumulator holds what is left and one whole code");
extern Packer packer;

// One byte of a packer's code stream, pulling from the given pre-coder; the
// coding loop runs it on local copies, next_packed_byte on the program's own.
template <class Source>
inline int packer_step(Packer& p, RunCoder& rc, Source& in, std::uint16_t& sum) {
  if (p.held_bits < 8) {
    while (p.held_bits < REFILL_BITS && p.current_symbol != EOF_SYMBOL) {
      int s = run_coder_step(rc, in, sum);
      if (s == END_OF_INPUT) s = EOF_SYMBOL;
      p.current_symbol = s;
      const int length = code_length[static_cast<std::size_t>(s)];
      if (length == 0) {
        // EOF_SYMBOL has no code only after an empty input; any other symbol
        // without one means the input differs from the analysed one. Its
        // code_bits may be left from an earlier file, so nothing is sent.
        if (s != EOF_SYMBOL) p.met_uncoded = true;
        continue;
      }
      p.held |= static_cast<std::uint64_t>(code_bits[static_cast<std::size_t>(s)]) << p.held_bits;
      p.held_bits += length;
    }
    if (p.held_bits == 0) return END_OF_INPUT;
  }
  const int byte = static_cast<int>(p.held & 0xFF);
  if (p.held_bits >= 8) {
    p.held >>= 8;
    p.held_bits -= 8;
  } else {
    // The last byte: its unused high bits are 0, since code bits above a
    // code's length are 0.
    p.held = 0;
    p.held_bits = 0;
  }
  return byte;
}

// The next byte of the code stream, 0 to 255, or END_OF_INPUT after the last
// one (and at every call after).
inline int next_packed_byte(InFile& in) { return packer_step(packer, run_coder, in, checksum); }

// The coding loop of the second pass: every byte of next_packed_byte to the
// output until END_OF_INPUT. False when a write fails; the output stream is
// then in its error state and the pass has stopped.
bool write_code_stream(InFile& in, OutStream& out);

// True when the pass since reset_packer met a symbol that has no code. That
// happens only when the input changed after the analysis; such a symbol adds
// no bits, so the code stream does not restore the input and must be refused.
bool packer_met_uncoded_symbol();
