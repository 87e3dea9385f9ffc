// Sample data and scratch files for the micro-benchmarks: deterministic
// samples of three kinds made in memory, written once to a temporary file so
// that every timed pass reads them from the page cache, not the disk.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/process/process.h"
#include "platform/streams/out_stream.h"

// The kinds of input the benchmarks run on.
enum class SampleKind {
  Text,    // prose-like lines of words of skewed frequency, indented, a few blank lines
  Binary,  // byte values skewed to the low end, with short runs of zeros, like code
  Runs,    // a sparse 8-bit raster: long runs of one value, few changes
  File,    // the file named by VORN_BENCH_INPUT
};

// The default sample size: small enough for the page cache, large enough
// that opening the file is noise.
constexpr std::size_t SAMPLE_SIZE = 8 * 1024 * 1024;

// The name a kind is reported under ("text", "binary", "runs", "file").
const char* sample_kind_name(SampleKind kind);

// The bytes of a generated sample of `size` bytes; the same on every run and host.
std::string make_sample(SampleKind kind, std::size_t size);

// The file named by the environment variable VORN_BENCH_INPUT, or "" when unset.
std::string bench_input_path();

// A file in a fresh temporary folder, removed with its folder on destruction.
class ScratchFile {
 public:
  // Writes `bytes` to a new file called `name` in a new temporary folder.
  ScratchFile(const std::string& name, const std::string& bytes);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::string path_;
};

// A descriptor open for writing on /dev/null, for streams whose bytes the
// benchmarks throw away; opened once, never closed.
int null_descriptor();

// Sends the program-wide standard error (progress words, name lines) to
// /dev/null, so that the benchmark's own report stays readable.
void silence_standard_error();

// A binary output stream on a new file (created or emptied), for writing a
// squeezed sample; throws when the file cannot be created.
class FileOutput {
 public:
  explicit FileOutput(const std::string& path);
  ~FileOutput();
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  OutStream& stream() { return *stream_; }
  // Flushes and closes the file; false when a write or the close failed.
  bool finish();

 private:
  std::FILE* file_;
  std::unique_ptr<OutStream> stream_;
};
