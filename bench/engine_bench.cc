// Micro-benchmarks of the squeeze engine's two passes over one file, away
// from the disk: the sample is written once to a temporary file and every
// timed pass reads it from the page cache; the code stream goes to /dev/null.
//
//   ReadInput     the input taken a block at a time and summed: the floor of both passes
//   RunCoder      the pre-coder over every block (the summing and reading included)
//   AnalysisPass  first_pass: pre-coding, counting, tree and code table
//   PackingPass   write_header and second_pass over an analysed sample
//   BothPasses    the driver's sequence for one file: first_pass, the input
//                 rewound or opened again, write_header, second_pass and
//                 write_stamp_trailer, the same calls that vorn makes
//
// Each runs on generated text, binary and run-heavy samples, and on the file
// named by VORN_BENCH_INPUT when it is set (say, TEXT.TXT of the corpus).
// Rates are bytes of the original file per second.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "platform/dos/dos_open.h"
#include "platform/process/process.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"
#include "tests/support/shared_squeeze.h"

namespace {

constexpr const char* SAMPLE_NAME = "SAMPLE.TXT";

struct Sample {
  std::unique_ptr<ScratchFile> file;
  std::size_t size;
};

// Each kind's sample, made on first use and kept for the whole run.
const Sample& sample(SampleKind kind) {
  static std::map<SampleKind, Sample> samples;
  auto found = samples.find(kind);
  if (found != samples.end()) return found->second;
  std::string bytes = make_sample(kind, SAMPLE_SIZE);
  Sample made{std::make_unique<ScratchFile>(SAMPLE_NAME, bytes), bytes.size()};
  return samples.emplace(kind, std::move(made)).first->second;
}

InFile g_input;       // the sample, opened afresh for every pass as the driver does
OutStream g_discard;  // the code stream's destination: /dev/null

bool open_sample(benchmark::State& state, const Sample& s) {
  if (in_open(g_input, s.file->path().c_str(), NameRules::Lister)) return true;
  state.SkipWithError("cannot open the sample");
  return false;
}

void finish(benchmark::State& state, const Sample& s) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
}

void read_input(benchmark::State& state, SampleKind kind) {
  const Sample& s = sample(kind);
  for (auto _ : state) {
    if (!open_sample(state, s)) return;
    std::uint16_t sum = 0;
    const std::uint8_t* data;
    for (std::size_t n; (n = in_take_block(g_input, &data)) != 0;)
      sum = static_cast<std::uint16_t>(sum + sum_bytes(data, n));
    benchmark::DoNotOptimize(sum);
    in_close(g_input);
  }
  finish(state, s);
}

void pre_coder(benchmark::State& state, SampleKind kind) {
  const Sample& s = sample(kind);
  std::int64_t symbols = 0;
  for (auto _ : state) {
    if (!open_sample(state, s)) return;
    symbols = 0;
    PassInput pass{{0, 0}, 0, false};
    auto count = [&symbols](const std::uint8_t*, std::size_t n) { symbols += static_cast<std::int64_t>(n); };
    while (!pass.ended) pre_code_next_block(g_input, pass, shared_squeeze().pre, count);
    in_close(g_input);
  }
  state.counters["precoded/byte"] = static_cast<double>(symbols) / static_cast<double>(s.size);
  finish(state, s);
}

void analysis(benchmark::State& state, SampleKind kind) {
  const Sample& s = sample(kind);
  for (auto _ : state) {
    if (!open_sample(state, s)) return;
    first_pass(g_input);
    in_close(g_input);
    benchmark::DoNotOptimize(tree_root);
  }
  finish(state, s);
}

void packing(benchmark::State& state, SampleKind kind) {
  const Sample& s = sample(kind);
  if (!open_sample(state, s)) return;
  first_pass(g_input);  // the code that every timed packing pass uses
  in_close(g_input);
  const std::uint16_t analysed_sum = input_checksum;
  for (auto _ : state) {
    if (!open_sample(state, s)) return;
    input_checksum = analysed_sum;
    write_header(g_discard, SAMPLE_NAME);
    if (second_pass(g_input, g_discard) != CodingResult::Done) state.SkipWithError("the sample did not squeeze");
    in_close(g_input);
  }
  finish(state, s);
}

void both_passes(benchmark::State& state, SampleKind kind) {
  const Sample& s = sample(kind);
  for (auto _ : state) {
    if (!open_sample(state, s)) return;
    first_pass(g_input);
    if (in_holds_whole_file(g_input)) {
      in_rewind(g_input);
    } else {
      in_close(g_input);
      if (!open_sample(state, s)) return;
    }
    write_header(g_discard, SAMPLE_NAME);
    if (second_pass(g_input, g_discard) != CodingResult::Done) state.SkipWithError("the sample did not squeeze");
    in_close(g_input);
    write_stamp_trailer(g_discard, {0, 0});
  }
  finish(state, s);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  silence_standard_error();  // "analyzing, " once per pass would bury the report
  out_attach(g_discard, null_descriptor());

  std::vector<SampleKind> kinds = {SampleKind::Text, SampleKind::Binary, SampleKind::Runs};
  if (!bench_input_path().empty()) kinds.push_back(SampleKind::File);
  const std::pair<const char*, void (*)(benchmark::State&, SampleKind)> benches[] = {
      {"ReadInput", read_input}, {"RunCoder", pre_coder},     {"AnalysisPass", analysis},
      {"PackingPass", packing},  {"BothPasses", both_passes},
  };
  for (const auto& [name, function] : benches) {
    for (SampleKind kind : kinds) {
      std::string full = std::string(name) + "/" + sample_kind_name(kind);
      benchmark::RegisterBenchmark(full.c_str(), function, kind)->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
