// Micro-benchmarks of the squeeze engine's two passes over one file, away
// from the disk: the sample is written once to a temporary file and every
// timed pass reads it from the page cache; the code stream goes to /dev/null.
//
//   ReadInput     the buffered reader alone: the floor of both passes
//   RunCoder      the pre-coder pulled to the end (the reading included)
//   AnalysisPass  analyze_input: pre-coding, counting, tree and code table
//   PackingPass   write_header, then next_packed_byte to the end
//   BothPasses    the two passes as the driver runs them for one file
//
// Each runs on generated text, binary and run-heavy samples, and on the file
// named by VORN_BENCH_INPUT when it is set (say, TEXT.TXT of the corpus).
// Rates are bytes of the original file per second.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "platform/in_file.h"
#include "platform/out_stream.h"
#include "squeezer/code_writer.h"
#include "squeezer/huffman_code.h"
#include "squeezer/run_coder.h"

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

// The first pass for one file, as the driver runs it.
void analysis_pass() {
  checksum = 0;
  reset_run_coder();
  analyze_input(g_input);
  in_close(g_input);
}

// The second pass: header, then the code stream written to the output.
// Answers the number of code-stream bytes.
std::int64_t packing_pass() {
  write_header(g_discard, SAMPLE_NAME);
  reset_run_coder();
  std::int64_t packed = 0;
  for (int c = next_packed_byte(g_input); c != END_OF_INPUT; c = next_packed_byte(g_input)) {
    out_put_byte(g_discard, c);
    ++packed;
  }
  in_close(g_input);
  return packed;
}

void read_input(benchmark::State& state, SampleKind kind) {
  const Sample& s = sample(kind);
  for (auto _ : state) {
    if (!open_sample(state, s)) return;
    unsigned sum = 0;
    for (int c = in_get(g_input); c != END_OF_INPUT; c = in_get(g_input)) sum += static_cast<unsigned>(c);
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
    checksum = 0;
    reset_run_coder();
    symbols = 0;
    while (next_run_symbol(g_input) != END_OF_INPUT) ++symbols;
    in_close(g_input);
  }
  state.counters["precoded/byte"] = static_cast<double>(symbols) / static_cast<double>(s.size);
  finish(state, s);
}

void analysis(benchmark::State& state, SampleKind kind) {
  const Sample& s = sample(kind);
  for (auto _ : state) {
    if (!open_sample(state, s)) return;
    analysis_pass();
    benchmark::DoNotOptimize(tree_root);
  }
  finish(state, s);
}

void packing(benchmark::State& state, SampleKind kind) {
  const Sample& s = sample(kind);
  if (!open_sample(state, s)) return;
  analysis_pass();  // the code that every timed packing pass uses
  std::int64_t packed = 0;
  for (auto _ : state) {
    if (!open_sample(state, s)) return;
    reset_packer();  // analyze_input did this before the first pass only
    packed = packing_pass();
  }
  if (packer_met_uncoded_symbol()) state.SkipWithError("the sample changed after its analysis");
  state.counters["squeezed/byte"] = static_cast<double>(packed) / static_cast<double>(s.size);
  finish(state, s);
}

void both_passes(benchmark::State& state, SampleKind kind) {
  const Sample& s = sample(kind);
  for (auto _ : state) {
    if (!open_sample(state, s)) return;
    analysis_pass();
    if (!open_sample(state, s)) return;
    benchmark::DoNotOptimize(packing_pass());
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
