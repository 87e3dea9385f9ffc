/*
 * Makes repeatable test data from a fixed table of segments and checks long outputs against it. A
 * seeded generator picks one segment after another, and readers copy out of the current one, so
 * memory use does not grow with the stream's length. The file writer and the checker each own a
 * generator; given the same seed they produce the same bytes, which lets the checker rebuild the
 * expected output piece by piece as data arrives.
 */
#include "tests/support/generated_data.h"

#include <cstring>
#include <fstream>
#include <memory>

namespace {

constexpr std::size_t TEXT_SEGMENTS = 24;
constexpr unsigned char RUN_BYTES[] = {'A', 0x90, 0x00, 0xFF, '\n', ' ', 'e', 0x7F};
constexpr std::size_t RUN_LENGTHS[] = {1, 2, 3, 4, 100, 254, 255, 256, 257, 300, 1000, 5000, 20000};
// 8 bytes times 13 lengths is 104 segments, so the table holds text at 0 to 23, runs at 24 to 127
// and noise from 128.
constexpr std::size_t RUN_SEGMENTS = sizeof RUN_BYTES * (sizeof RUN_LENGTHS / sizeof *RUN_LENGTHS);

// A xorshift step; a state of zero would stay zero for good, so callers must start from another
// value.
std::uint64_t next_random(std::uint64_t& x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

// The same segments for every seed; only their order differs.
const std::vector<std::string>& segments() {
  // Built once and not changed afterwards, so pointers to its strings stay valid.
  static const std::vector<std::string> all = [] {
    std::vector<std::string> s;
    // All draws below share this state, so adding or moving one changes every segment made after
    // it.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    const char* words[] = {"the",   "squeezed", "file",  "of", "an",   "old",   "archive", "lists", "its",
                           "bytes", "on",       "drive", "B:", "with", "codes", "and",     "runs"};
    for (std::size_t i = 0; i < TEXT_SEGMENTS; ++i) {  // text: lines of words, some with tabs
      std::string text;
      std::size_t target = 200 + next_random(x) % 3000;
      while (text.size() < target) {
        int count = 2 + static_cast<int>(next_random(x) % 12);
        for (int w = 0; w < count; ++w) {
          if (w) text += (next_random(x) % 9 == 0) ? '\t' : ' ';
          text += words[next_random(x) % (sizeof words / sizeof *words)];
        }
        text += '\n';
      }
      s.push_back(text);
    }
    // Runs must follow the text and precede the noise, because next_segment finds each kind by its
    // position.
    for (unsigned char b : RUN_BYTES)  // runs: every length class of the pre-coder
      for (std::size_t n : RUN_LENGTHS) s.push_back(std::string(n, static_cast<char>(b)));
    for (int i = 0; i < 16; ++i) {  // noise
      std::string noise(64 + next_random(x) % 1024, '\0');
      for (char& c : noise) c = static_cast<char>(next_random(x));
      s.push_back(noise);
    }
    return s;
  }();
  return all;
}

}  // namespace

// Doubling and adding one makes the state odd, hence not zero, even for seed 0.
GeneratedBytes::GeneratedBytes(std::uint64_t seed) : state_(seed * 2 + 1) { next_segment(); }

// By bytes the stream is then about half text, half runs and a little noise.
void GeneratedBytes::next_segment() {
  const auto& all = segments();
  std::uint64_t r = next_random(state_);
  std::size_t first = 0, count = TEXT_SEGMENTS;
  // Remainders 0 to 44 choose text, 45 to 84 runs and 85 to 99 noise; the second test overrides
  // the first.
  if (r % 100 >= 45) {
    first = TEXT_SEGMENTS;
    count = RUN_SEGMENTS;
  }
  if (r % 100 >= 85) {
    first = TEXT_SEGMENTS + RUN_SEGMENTS;
    count = all.size() - first;
  }
  // Higher bits choose within the kind: for a run with r >> 8 equal to 200, the index is 24 + 200
  // % 104 = 120.
  segment_ = &all[first + (r >> 8) % count];
  used_ = 0;
}

void GeneratedBytes::read(char* out, std::size_t size) {
  while (size > 0) {
    // No segment is empty, so one step always yields bytes to copy.
    if (used_ == segment_->size()) next_segment();
    std::size_t n = std::min(size, segment_->size() - used_);
    segment_->copy(out, n, used_);
    used_ += n;
    out += n;
    size -= n;
  }
}

bool write_generated_file(const std::string& path, std::uint64_t size, std::uint64_t seed, std::uint16_t* byte_sum) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  GeneratedBytes source(seed);
  std::unique_ptr<char[]> chunk(new char[1 << 20]);
  std::uint64_t sum = 0;  // cannot overflow below 2^56 bytes
  while (size > 0 && f) {
    std::size_t n = size < (1u << 20) ? static_cast<std::size_t>(size) : (1u << 20);
    source.read(chunk.get(), n);
    if (byte_sum)
      for (std::size_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(chunk[i]);
    f.write(chunk.get(), static_cast<std::streamsize>(n));
    size -= n;
  }
  if (byte_sum) *byte_sum = static_cast<std::uint16_t>(sum % 65536);
  // Closing flushes what is still buffered, so a write that fails only then also makes the answer
  // false.
  f.close();
  return static_cast<bool>(f);
}

TextStreamChecker::TextStreamChecker(std::uint64_t seed, std::uint64_t size) : source_(seed), source_left_(size) {}

// Called only when the expected bytes are used up, as it discards them; line feeds can double 64
// KB to 128 KB.
void TextStreamChecker::refill() {
  char raw[1 << 16];
  std::size_t n = source_left_ < sizeof raw ? static_cast<std::size_t>(source_left_) : sizeof raw;
  source_.read(raw, n);
  source_left_ -= n;
  expected_.clear();
  expected_used_ = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (raw[i] == '\n') expected_.push_back('\r');
    expected_.push_back(raw[i]);
  }
}

void TextStreamChecker::consume(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size;) {
    if (expected_used_ == expected_.size()) {
      if (source_left_ == 0) {  // more than expected
        // Any surplus byte counts as a difference, at the offset where the expected output ended.
        if (first_difference_ < 0) first_difference_ = static_cast<long long>(received_ + i);
        break;
      }
      refill();
    }
    std::size_t n = std::min(size - i, expected_.size() - expected_used_);
    // Later pieces are not compared once a difference is known, but still advance both positions.
    if (first_difference_ < 0 && std::memcmp(data + i, &expected_[expected_used_], n) != 0) {
      for (std::size_t k = 0; k < n; ++k) {
        if (data[i + k] != expected_[expected_used_ + k]) {
          // received_ excludes the current call: with 1000 received before, i = 20 and k = 3, the
          // offset is 1023.
          first_difference_ = static_cast<long long>(received_ + i + k);
          break;
        }
      }
    }
    expected_used_ += n;
    i += n;
  }
  received_ += size;
}

bool TextStreamChecker::complete_and_equal() const {
  // An output that is merely cut short fails on the last two tests, with first_difference_ still
  // -1.
  return first_difference_ < 0 && source_left_ == 0 && expected_used_ == expected_.size();
}
