// Many small files squeezed by the library, side by side: each through
// vorn_squeeze, which sets up its work tables (a few hundred KiB) per call,
// and all through one squeeze context, which sets them up once.
//
//   EachCall      vorn_squeeze per file
//   OneContext    vorn_squeezer_squeeze per file, one context for all
//
// The files are 2,000 slices of the generated text and binary samples,
// 64 bytes to 16 KiB, as a source tree or a mail folder holds them. Rates
// are bytes of the original files per second; items are files.
//
// glibc hands a freed work straight back to the next call, so the two run
// alike here; with MALLOC_MMAP_THRESHOLD_=131072 in the environment each
// call's work comes fresh from the kernel, page faults and all, as with
// allocators that return large blocks at once, and the context's gain shows.
#include <benchmark/benchmark.h>
#include <vorn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

constexpr std::size_t FILE_COUNT = 2000;

struct SmallFiles {
  std::vector<std::string> files;
  std::size_t bytes = 0;
  std::size_t largest = 0;
};

const SmallFiles& small_files() {
  static const SmallFiles made = [] {
    SmallFiles f;
    const std::string text = make_sample(SampleKind::Text, 4 << 20);
    const std::string binary = make_sample(SampleKind::Binary, 4 << 20);
    std::uint32_t seed = 12345;
    std::size_t at = 0;
    for (std::size_t i = 0; i < FILE_COUNT; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Sizes spread over 64 B to 16 KiB, the small ones the most.
      const std::size_t size = std::size_t{64} << ((seed >> 16) % 9);
      const std::string& from = i % 4 == 3 ? binary : text;
      at = (at + 7919) % (from.size() - size);
      f.files.push_back(from.substr(at, size));
      f.bytes += size;
      if (size > f.largest) f.largest = size;
    }
    return f;
  }();
  return made;
}

template <typename Squeeze>
void squeeze_all(benchmark::State& state, Squeeze squeeze) {
  const SmallFiles& f = small_files();
  std::vector<char> out(vorn_squeeze_bound(f.largest, 16));
  for (auto _ : state) {
    for (const std::string& file : f.files) {
      size_t size = 0;
      if (squeeze(file, out, size) != VORN_OK) {
        state.SkipWithError("squeeze failed");
        return;
      }
      benchmark::DoNotOptimize(size);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.files.size()));
}

void EachCall(benchmark::State& state) {
  squeeze_all(state, [](const std::string& file, std::vector<char>& out, size_t& size) {
    return vorn_squeeze(file.data(), file.size(), "FILE.TXT", nullptr, out.data(), out.size(), &size);
  });
}
BENCHMARK(EachCall)->Unit(benchmark::kMillisecond);

void OneContext(benchmark::State& state) {
  vorn_squeezer* s = vorn_squeezer_new();
  if (!s) {
    state.SkipWithError("no memory for a context");
    return;
  }
  squeeze_all(state, [s](const std::string& file, std::vector<char>& out, size_t& size) {
    return vorn_squeezer_squeeze(s, file.data(), file.size(), "FILE.TXT", nullptr, out.data(), out.size(), &size);
  });
  vorn_squeezer_free(s);
}
BENCHMARK(OneContext)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
