// A long, repeatable stream of test bytes: text-like lines, runs of every
// length class (the repeat mark 0x90 among them) and stretches of noise,
// made on the fly from a fixed set of segments in an order drawn from a
// seed. Files of several GB are written and checked without ever being held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class GeneratedBytes {
 public:
  explicit GeneratedBytes(std::uint64_t seed);
  // The next `size` bytes of the stream.
  void read(char* out, std::size_t size);

 private:
  void next_segment();
  std::uint64_t state_;
  const std::string* segment_ = nullptr;
  std::size_t used_ = 0;
};

// Writes the first `size` bytes of the stream of `seed` to a file; false
// when the write fails (a full disk).
bool write_generated_file(const std::string& path, std::uint64_t size, std::uint64_t seed);

// Checks, as it arrives, that an output is the first `size` bytes of the
// stream of `seed` as a DOS text stream shows them (each LF as CR LF).
class TextStreamChecker {
 public:
  TextStreamChecker(std::uint64_t seed, std::uint64_t size);
  void consume(const char* data, std::size_t size);
  // True when everything expected came, nothing else, and all of it matched.
  bool complete_and_equal() const;
  // Where the first difference was found (output offset), or -1.
  long long first_difference() const { return first_difference_; }
  std::uint64_t received() const { return received_; }

 private:
  void refill();
  GeneratedBytes source_;
  std::uint64_t source_left_;
  std::vector<char> expected_;  // translated bytes not yet compared
  std::size_t expected_used_ = 0;
  std::uint64_t received_ = 0;
  long long first_difference_ = -1;
};
