/*
 * Makes benchmark input from seeded pseudo-random draws or a named file, and manages the temporary
 * files and output streams the timed runs use. Each generator starts its own Lcg from a constant,
 * so a sample does not depend on which others were made before it. The generators append whole
 * pieces until they reach the requested size, then cut the excess. ScratchFile and FileOutput each
 * own what they open, while the /dev/null handle is shared by all callers.
 */
#include "bench/bench_support.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/process/process.h"

namespace {

// The classic 31-bit linear congruential generator with a fixed seed: the
// samples are the same bytes everywhere.
class Lcg {
 public:
  explicit Lcg(unsigned seed) : state_(seed) {}
  unsigned next(unsigned bound) {
    state_ = (1103515245u * state_ + 12345u) & 0x7FFFFFFFu;
    // The low bits of such a generator repeat with short periods, so eight are dropped; the 23
    // left cover the largest bound used, 1 << 20. The bound must not be zero.
    return (state_ >> 8) % bound;
  }

 private:
  unsigned state_;
};

std::string make_text(std::size_t size) {
  Lcg lcg(1985);
  static const char* const syllables[] = {"a",  "e",  "in", "on", "re", "st", "th", "er", "an", "or", "de", "to", "it",
                                          "se", "ma", "co", "lu", "qu", "ve", "pi", "ng", "al", "ex", "ty", "ck", "sh"};
  constexpr unsigned syllable_count = sizeof syllables / sizeof syllables[0];
  std::vector<std::string> words(3000);
  for (auto& word : words) {
    for (unsigned n = 1 + lcg.next(4); n > 0; --n) word += syllables[lcg.next(syllable_count)];
  }
  std::string text;
  text.reserve(size + 128);
  std::size_t line_start = 0;
  while (text.size() < size) {
    // A word index spread over three orders of magnitude: a few words are
    // very common, most are rare, as in prose.
    double u = lcg.next(1u << 20) / double(1u << 20);
    // With 3000 words, u = 0 gives index 0 and u = 0.5 gives 54.77, so index 53: half the draws
    // fall on the first 54 words. As u stays below 1, the index stays inside the table.
    auto index = static_cast<std::size_t>(std::pow(double(words.size()), u)) - 1;
    text += words[index];
    unsigned mark = lcg.next(100);
    if (mark < 6)
      text += ',';
    else if (mark < 10)
      text += '.';
    if (text.size() - line_start > 60 + lcg.next(15)) {
      text += '\n';
      if (lcg.next(12) == 0) text += '\n';
      // Set before the indent is added, so the indent counts towards the new line's length.
      line_start = text.size();
      if (lcg.next(4) == 0) text.append(4 * (1 + lcg.next(3)), ' ');
    } else {
      text += ' ';
    }
  }
  text.resize(size);
  return text;
}

std::string make_binary(std::size_t size) {
  Lcg lcg(8086);
  std::string data;
  data.reserve(size + 32);
  while (data.size() < size) {
    if (lcg.next(5) == 0) {
      data.append(1 + lcg.next(12), '\0');
    } else {
      // The product of two uniform bytes: low values far more often than high ones.
      data += static_cast<char>((lcg.next(256) * lcg.next(256)) >> 8);
    }
  }
  data.resize(size);
  return data;
}

std::string make_runs(std::size_t size) {
  Lcg lcg(2024);
  constexpr std::size_t width = 2000;
  static const unsigned char levels[] = {0x20, 0x40, 0x90, 0xC0, 0xFF};
  std::string data;
  data.reserve(size + width);
  while (data.size() < size) {
    std::string row(width, '\0');
    for (unsigned spans = lcg.next(5); spans > 0; --spans) {
      std::size_t start = lcg.next(width), length = 1 + lcg.next(600);
      // A span from 1900 of length 300 is cut to 100; uncut, replace would make the row longer
      // than width.
      if (start + length > width) length = width - start;
      row.replace(start, length, length, static_cast<char>(levels[lcg.next(5)]));
    }
    // Since C++17 the right side is evaluated first: the value is drawn before the position.
    for (unsigned dots = lcg.next(4); dots > 0; --dots) row[lcg.next(width)] = static_cast<char>(lcg.next(256));
    data += row;
  }
  data.resize(size);
  return data;
}

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

const char* sample_kind_name(SampleKind kind) {
  switch (kind) {
    case SampleKind::Text: return "text";
    case SampleKind::Binary: return "binary";
    case SampleKind::Runs: return "runs";
    case SampleKind::File: return "file";
  }
  return "?";
}

std::string make_sample(SampleKind kind, std::size_t size) {
  switch (kind) {
    case SampleKind::Text: return make_text(size);
    case SampleKind::Binary: return make_binary(size);
    case SampleKind::Runs: return make_runs(size);
    // The size is ignored here, so callers must take the length from the returned bytes.
    case SampleKind::File: return read_whole_file(bench_input_path());
  }
  return {};
}

std::string bench_input_path() {
  const char* path = std::getenv("VORN_BENCH_INPUT");
  return path ? path : "";
}

ScratchFile::ScratchFile(const std::string& name, const std::string& bytes) {
  namespace fs = std::filesystem;
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0;; ++attempt) {
    fs::path folder = fs::temp_directory_path() / ("vorn-bench-" + std::to_string(stamp + attempt));
    // False means the folder already exists, so the next number is tried; other failures throw and
    // end the loop.
    if (fs::create_directory(folder)) {
      folder_ = folder.string();
      break;
    }
  }
  path_ = folder_ + "/" + name;
  std::ofstream out(path_, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings out a failed write, and a failed open too, while the constructor can
  // still throw.
  if (!out.flush()) throw std::runtime_error("cannot write " + path_);
}

ScratchFile::~ScratchFile() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

int null_descriptor() {
  static std::FILE* null_file = std::fopen("/dev/null", "wb");
  if (!null_file) throw std::runtime_error("cannot open /dev/null");
  return fileno(null_file);
}

void silence_standard_error() {
  out_flush(standard_error());
  out_attach(standard_error(), null_descriptor());
}

FileOutput::FileOutput(const std::string& path)
    : file_(std::fopen(path.c_str(), "wb")), stream_(std::make_unique<OutStream>()) {
  if (!file_) throw std::runtime_error("cannot create " + path);
  // The stream writes through the descriptor, so file_ must stay open as long as the stream is in
  // use.
  out_attach(*stream_, fileno(file_));
}

FileOutput::~FileOutput() {
  if (file_) std::fclose(file_);
}

bool FileOutput::finish() {
  // The flush needs the descriptor still open. Call this once: file_ is then null, which keeps the
  // destructor from closing it again.
  bool written = out_flush(*stream_);
  bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return written && closed;
}
