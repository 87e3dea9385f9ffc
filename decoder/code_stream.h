// Decoding a squeezed file's code stream into restored bytes, a block at a
// time: the Huffman layer through a decode table, then the run-length layer.
//
// The table answers the symbol for each k-bit prefix of the bits ahead, or
// the node that the walk from the root reaches after k bits. Where it cannot
// answer, and near the end of the input buffer, the walk goes on bit by bit,
// so the output is exactly the bit-by-bit walk's for any tree the header
// reader accepts, including references back to earlier nodes and data that
// ends in the middle of a code. The table reads bytes only from the input's
// buffer and never ahead of it: after the end symbol the input stands at the
// first byte after the one holding the end symbol's last bit, so a stamp
// trailer and a following squeezed file can be read from there.
//
// A Decoder is one restore's whole state (decode table, bit reader, repeat
// state), fixed in size and allocating nothing; a program keeps one for its
// whole run, and two Decoders can decode at once on two threads. Lenient
// decoding carries what a repeat copies from one file to the next, as type
// always has: a repeat at the very start of the run's first squeezed file
// copies 0, and one after an earlier file, whose end left nothing to copy,
// ends the listing. Strict decoding refuses a repeat with nothing to repeat.
//
// Fast path: the table-driven decoding is held to the bit-by-bit walk of
// tests/support/walk_reference.h by the decoder_fuzz target and
// tests/unit/decoder_differential_test.cc, and to the squeezer by
// round_trip_fuzz.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/decode_table.h"
#include "decoder/squeezed_header.h"
#include "platform/streams/in_file.h"

// How restored bytes are placed: as they are, or as a DOS text stream shows
// them (each LF as CR LF, which type lists).
enum class RestoredForm { Raw, Text };

// Places one restored byte at out[n]; in text form an LF goes out as CR LF.
// Answers the count placed so far.
inline std::size_t put_restored(unsigned char* out, std::size_t n, int byte, bool text) {
  if (text && byte == '\n') {
    out[n] = '\r';
    out[n + 1] = '\n';
    return n + 2;
  }
  out[n] = static_cast<unsigned char>(byte);
  return n + 1;
}

enum class DecodeStatus {
  More,           // the buffer is full (text: it may have one place left); more may follow
  End,            // the end symbol was met (lenient: or a repeat of a finished file's end)
  DataEnded,      // the input ended before the end symbol (type: a plain end;
                  // strict: also a repeat mark whose count is missing)
  ReadError,      // reading the input failed
  RepeatAtStart,  // strict: a repeat before the file's first restored byte
  NeedsInput,     // input_continues: the bytes in hand end inside a symbol; the
                  // decoder stands before it, to go on once more bytes are in
};

struct DecodeResult {
  std::size_t count;  // bytes placed in the caller's buffer
  DecodeStatus status;
};

struct Decoder {
  ReadMode mode = ReadMode::Lenient;
  bool text = false;  // RestoredForm::Text
  DecodeTree tree{};
  // Bit reader: the bit of current_byte used last (0 to 7), or NO_BYTE_IN_HAND.
  int bit_position = 0;
  unsigned current_byte = 0;
  // Run-length layer: copies of last_byte still due, and what a repeat copies
  // (END_OF_INPUT when there is nothing to copy).
  int repeat_count = 0;
  int last_byte = 0;
  DecodeStatus finished = DecodeStatus::More;  // once not More, every later call answers it
  // The end of the input's bytes in hand is not the code stream's end: more
  // will be put in the buffer (a push restore). A symbol cut by it is then
  // taken back and answered as NeedsInput, not as the data's end.
  bool input_continues = false;
  // Input offset at which the table is built larger: it grows with the code
  // stream read so far, so a small file costs a small table. The stream
  // started at table_start.
  long long table_grows_at = 0;
  long long table_start = 0;
  DecodeTable table{};
  // Test seam: the table loop built for any x86-64, even where the processor
  // has a faster one (run_table_loop).
  bool plain_table_loop = false;
};

// Bit position meaning that no byte is in hand. Any value above 7 makes the
// next bit come from a fresh byte, so a file starts on a byte boundary; 99
// is the lister's own value, far enough above 7 that it never reads as a bit.
constexpr int NO_BYTE_IN_HAND = 99;

// Makes `decoder` ready for the code stream that follows `header` in `in`
// (read by read_squeezed_header just before): the tree is taken over and a
// table built for the bytes buffered past the header (none under 64 bytes),
// which grows as more of the code stream is read; no bit in hand and no
// copies pending.
// Strict also forgets the last byte of any earlier file, and takes a tree of
// no node as the end at once, reading nothing (its code stream has no byte).
void start_code_stream(Decoder& decoder, const SqueezedHeader& header, ReadMode mode, const InFile& in,
                       RestoredForm form = RestoredForm::Raw);

// Fills `out` with up to `capacity` bytes of restored bytes in the
// decoder's form (capacity at least 1; in text form at least 2). Bytes of
// `out` past the count answered, within `capacity`, may be overwritten.
DecodeResult decode_block(Decoder& decoder, InFile& in, unsigned char* out, std::size_t capacity);
