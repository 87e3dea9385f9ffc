// A test-only writer of squeezed files, field by field, so that the lister's
// tests can build well-formed and malformed files alike. It shares no code
// with vorn's writer: a fault in one cannot hide a fault in the other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lister_test {

// The child reference of a leaf.
inline int leaf(int symbol) { return -(symbol + 1); }

class SqueezedBuilder {
 public:
  // A 16-bit little-endian word (negative values as their 16-bit form).
  SqueezedBuilder& word(int value) {
    end_bits();
    bytes_ += static_cast<char>(value & 0xFF);
    bytes_ += static_cast<char>((value >> 8) & 0xFF);
    return *this;
  }
  SqueezedBuilder& magic() { return word(0xFF76); }
  SqueezedBuilder& checksum(int value) { return word(value); }
  // The stored name and its NUL.
  SqueezedBuilder& name(std::string_view text) {
    raw(text);
    bytes_ += '\0';
    return *this;
  }
  SqueezedBuilder& node_count(int count) { return word(count); }
  SqueezedBuilder& node(int left, int right) { return word(left).word(right); }
  // Code-stream bits as '0' / '1' characters (blanks ignored), packed least
  // significant bit first and run on across calls; unused high bits stay 0.
  SqueezedBuilder& bits(std::string_view text) {
    for (char c : text) {
      if (c != '0' && c != '1') continue;
      if (c == '1') pending_ |= static_cast<unsigned>(1u << pending_bits_);
      if (++pending_bits_ == 8) end_bits();
    }
    return *this;
  }
  SqueezedBuilder& raw(std::string_view data) {
    end_bits();
    bytes_.append(data.data(), data.size());
    return *this;
  }
  // The stamp trailer of the examples: 1 January 1985, 12:00:00.
  SqueezedBuilder& trailer() { return word(0xFF77).word(0x0A21).word(0x6000).word(0x6998); }

  std::string bytes() {
    end_bits();
    return bytes_;
  }

 private:
  void end_bits() {
    if (pending_bits_ == 0) return;
    bytes_ += static_cast<char>(pending_);
    pending_ = 0;
    pending_bits_ = 0;
  }

  std::string bytes_;
  unsigned pending_ = 0;
  int pending_bits_ = 0;
};

// A decode tree shaped as a chain: node i has the leaf of symbols[i] on its
// 0 branch and node i + 1 on its 1 branch; the last node has the last two
// symbols. So symbols[i] has the code "1" * i + "0", the last one all ones.
struct ChainTree {
  std::vector<int> symbols;  // at least two

  int node_count() const { return static_cast<int>(symbols.size()) - 1; }

  void write_nodes(SqueezedBuilder& b) const {
    int n = node_count();
    for (int i = 0; i < n - 1; ++i) b.node(leaf(symbols[i]), i + 1);
    b.node(leaf(symbols[n - 1]), leaf(symbols[n]));
  }

  std::string code(int symbol) const {
    int n = node_count();
    for (int i = 0; i <= n; ++i) {
      if (symbols[i] == symbol) return std::string(i, '1') + (i < n ? "0" : "");
    }
    return "?";  // not in the tree: bits() rejects nothing, so tests must not ask
  }

  std::string codes(const std::vector<int>& sequence) const {
    std::string all;
    for (int s : sequence) all += code(s);
    return all;
  }
};

// A whole squeezed file over a chain tree: the pre-coded `sequence` (give
// 256 for EOF_SYMBOL where it belongs), then the trailer.
inline std::string squeezed_chain_file(std::string_view stored_name, const ChainTree& tree,
                                       const std::vector<int>& sequence, bool with_trailer = true) {
  SqueezedBuilder b;
  b.magic().checksum(0x1234).name(stored_name).node_count(tree.node_count());
  tree.write_nodes(b);
  b.bits(tree.codes(sequence));
  if (with_trailer) b.trailer();
  return b.bytes();
}

}  // namespace lister_test
