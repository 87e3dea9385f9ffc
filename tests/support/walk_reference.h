// The model that the table-driven decoder is compared with: the lister's
// original bit-by-bit walk of the decode tree (decode_symbol) and its
// run-length expansion (next_expanded_byte), one symbol and one byte per
// call, over a code stream held in memory. Strict decoding adds its checks
// on top: a repeat with nothing to repeat, and a repeat mark whose count is
// missing (the end symbol or the end of the data in its place).
//
// Header-only and free of the test framework, so the fuzz targets use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decoder/code_stream.h"
#include "format/squeezed_format.h"

namespace walk_reference {

// Bit position meaning that no byte is in hand.
constexpr int NO_BYTE = 99;
// Copies of END_OF_INPUT handed out after the end without decoding again,
// so a caller that asks once more after the end gets the end again rather
// than whatever the bits after EOF_SYMBOL decode to. Any count would do that
// fits the lister's signed 16-bit repeat counter; 30000 is its own.
constexpr int END_REPEATS = 30000;

struct Outcome {
  std::string restored;
  DecodeStatus status = DecodeStatus::End;
  std::size_t bytes_read = 0;  // bytes of the stream the walk took
};

class Walk {
 public:
  Walk(const DecodeTree& tree, std::string stream, ReadMode mode, int last_byte)
      : tree_(tree), stream_(std::move(stream)), strict_(mode == ReadMode::Strict), last_byte_(last_byte) {}

  // The next symbol 0 to 255, or END_OF_INPUT at EOF_SYMBOL or the end of the data.
  int decode_symbol() {
    int ref = 0;
    do {
      const TreeNode& node = tree_[static_cast<std::size_t>(ref)];
      if (++bit_position_ > 7) {
        if (pos_ == stream_.size()) {
          bit_position_ = NO_BYTE;
          data_ended_ = true;
          return END_OF_INPUT;
        }
        current_byte_ = static_cast<unsigned char>(stream_[pos_++]);
        bit_position_ = 0;
      } else {
        current_byte_ >>= 1;
      }
      ref = node[current_byte_ & 1];
    } while (ref >= 0);
    int symbol = -(ref + 1);
    return symbol == EOF_SYMBOL ? END_OF_INPUT : symbol;
  }

  // The next restored byte, or END_OF_INPUT at the end (status() says which end).
  int next_expanded_byte() {
    if (repeat_count_ > 0) {
      --repeat_count_;
      return last_byte_;
    }
    data_ended_ = false;
    int c = decode_symbol();
    if (c != REPEAT_MARK) {
      last_byte_ = c;
      if (c == END_OF_INPUT) {
        repeat_count_ = END_REPEATS;
        status_ = data_ended_ ? DecodeStatus::DataEnded : DecodeStatus::End;
      }
      return c;
    }
    int n = decode_symbol();
    if (n == 0) return REPEAT_MARK;
    if (strict_ && last_byte_ < 0) {
      status_ = DecodeStatus::RepeatAtStart;
      return END_OF_INPUT;
    }
    if (strict_ && n == END_OF_INPUT) {
      status_ = DecodeStatus::DataEnded;
      return END_OF_INPUT;
    }
    if (last_byte_ < 0) status_ = DecodeStatus::End;  // the lister stops at the copy of its end
    repeat_count_ = n - 2;
    return last_byte_;
  }

  DecodeStatus status() const { return status_; }
  std::size_t bytes_read() const { return pos_; }

 private:
  DecodeTree tree_;
  std::string stream_;
  bool strict_;
  std::size_t pos_ = 0;
  int bit_position_ = NO_BYTE;
  unsigned current_byte_ = 0;
  int repeat_count_ = 0;
  int last_byte_;
  bool data_ended_ = false;
  DecodeStatus status_ = DecodeStatus::End;
};

// Everything the walk restores from `stream` up to its end.
inline Outcome walk_all(const DecodeTree& tree, const std::string& stream, ReadMode mode, int last_byte) {
  Walk walk(tree, stream, mode, last_byte);
  Outcome outcome;
  for (int c = walk.next_expanded_byte(); c != END_OF_INPUT; c = walk.next_expanded_byte()) {
    outcome.restored += static_cast<char>(c);
  }
  outcome.status = walk.status();
  outcome.bytes_read = walk.bytes_read();
  return outcome;
}

}  // namespace walk_reference
