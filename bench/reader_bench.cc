// Micro-benchmarks of type's reader, away from the disk: each sample is
// squeezed once by the engine into a temporary file, and every timed run
// lists it from the page cache to /dev/null.
//
//   ListSqueezed  open_for_listing and list_squeezed: the header, the tree,
//                 the decode table, then the table-driven decode loop with
//                 the run expansion and LF already given as CR LF (the
//                 chain of dependent table lookups dominates)
//   ListPlain     open_for_listing and list_plain of the original bytes: the
//                 text stream a buffer at a time, without decoding
//   RestoreMembers  strict decoding of 2000 small squeezed text files of 1
//                 to 1024 bytes, one after another in one stream, as a
//                 restorer reads them: header, table, code stream and
//                 trailer of each (the cost of a table per file shows here)
//
// Samples as in engine_bench (text, binary, runs, and VORN_BENCH_INPUT when
// set). Rates are restored (original) bytes per second.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_support.h"
#include "decoder/code_stream.h"
#include "decoder/squeezed_header.h"
#include "format/squeezed_format.h"
#include "lister/listing.h"
#include "lister/squeezed_reader.h"
#include "platform/dos/dos_open.h"
#include "platform/process/process.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"
#include "tests/support/shared_squeeze.h"

namespace {

struct Sample {
  std::unique_ptr<ScratchFile> plain;  // SAMPLE.TXT, the original bytes
  std::string squeezed_path;           // SAMPLE.TQT beside it
  std::size_t size;
};

// Squeezes the file at `plain` into `squeezed` with the engine, as vorn
// would (the stamp trailer carries a zero date and time).
void squeeze(const std::string& plain, const std::string& squeezed) {
  static InFile in;
  if (!in_open(in, plain.c_str(), NameRules::Lister)) throw std::runtime_error("cannot open " + plain);
  first_pass(in);
  in_close(in);
  if (!in_open(in, plain.c_str(), NameRules::Lister)) throw std::runtime_error("cannot open " + plain);
  FileOutput out(squeezed);
  write_header(out.stream(), "SAMPLE.TXT");
  if (second_pass(in, out.stream()) != CodingResult::Done) throw std::runtime_error("cannot squeeze " + plain);
  in_close(in);
  write_stamp_trailer(out.stream(), {0, 0});
  if (!out.finish()) throw std::runtime_error("cannot write " + squeezed);
}

const Sample& sample(SampleKind kind) {
  static std::map<SampleKind, Sample> samples;
  auto found = samples.find(kind);
  if (found != samples.end()) return found->second;
  std::string bytes = make_sample(kind, SAMPLE_SIZE);
  Sample made{std::make_unique<ScratchFile>("SAMPLE.TXT", bytes), "", bytes.size()};
  made.squeezed_path = made.plain->folder() + "/SAMPLE.TQT";
  squeeze(made.plain->path(), made.squeezed_path);
  return samples.emplace(kind, std::move(made)).first->second;
}

void list_squeezed_file(benchmark::State& state, SampleKind kind) {
  const Sample& s = sample(kind);
  for (auto _ : state) {
    if (open_for_listing(s.squeezed_path.c_str()) != ListResult::LIST_SQUEEZE_FIRST) {
      state.SkipWithError("cannot open the squeezed sample");
      return;
    }
    if (list_squeezed(current_input(), s.squeezed_path.c_str()) != ListResult::LISTED) {
      state.SkipWithError("the squeezed sample was not listed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
}

void list_plain_file(benchmark::State& state, SampleKind kind) {
  const Sample& s = sample(kind);
  for (auto _ : state) {
    if (open_for_listing(s.plain->path().c_str()) != ListResult::LIST_SQUEEZE_FIRST) {
      state.SkipWithError("cannot open the sample");
      return;
    }
    list_plain();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
}

// The squeezed files, trailers included, of kMembers text samples of 1 to
// 1024 bytes, one after another in one file.
struct MemberStream {
  std::unique_ptr<ScratchFile> file;
  std::size_t restored = 0;
};
constexpr int kMembers = 2000;

const MemberStream& member_stream() {
  static const MemberStream made = [] {
    MemberStream m;
    ScratchFile plain("MEMBER.TXT", "");
    const std::string squeezed = plain.folder() + "/MEMBER.TQT";
    const std::string text = make_sample(SampleKind::Text, 1024 + kMembers);
    std::string stream;
    for (int i = 0; i < kMembers; ++i) {
      std::size_t size = 1 + static_cast<std::size_t>(i * 389) % 1024;
      std::ofstream(plain.path(), std::ios::binary | std::ios::trunc) << text.substr(static_cast<std::size_t>(i), size);
      squeeze(plain.path(), squeezed);
      std::ifstream in(squeezed, std::ios::binary);
      stream.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      m.restored += size;
    }
    m.file = std::make_unique<ScratchFile>("MEMBERS.TQT", stream);
    return m;
  }();
  return made;
}

void restore_members(benchmark::State& state) {
  const MemberStream& m = member_stream();
  static InFile in;
  static SqueezedHeader header;
  static Decoder decoder;
  static unsigned char block[64 * 1024];
  for (auto _ : state) {
    if (!in_open(in, m.file->path().c_str(), NameRules::Lister)) {
      state.SkipWithError("cannot open the member stream");
      return;
    }
    int members = 0;
    while (read_squeezed_header(in, ReadMode::Strict, header) == HeaderStatus::Squeezed) {
      start_code_stream(decoder, header, ReadMode::Strict, in);
      DecodeResult r;
      do {
        r = decode_block(decoder, in, block, sizeof block);
      } while (r.status == DecodeStatus::More);
      if (r.status != DecodeStatus::End) break;
      for (int i = 0; i < 8; ++i) in_get(in);  // the stamp trailer
      ++members;
    }
    in_close(in);
    if (members != kMembers) {
      state.SkipWithError("a member was not restored");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.restored));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kMembers);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  silence_standard_error();  // the name line of every listing
  out_attach(standard_output(), null_descriptor());

  std::vector<SampleKind> kinds = {SampleKind::Text, SampleKind::Binary, SampleKind::Runs};
  if (!bench_input_path().empty()) kinds.push_back(SampleKind::File);
  for (SampleKind kind : kinds) {
    std::string name = std::string("ListSqueezed/") + sample_kind_name(kind);
    benchmark::RegisterBenchmark(name.c_str(), list_squeezed_file, kind)->Unit(benchmark::kMillisecond);
  }
  for (SampleKind kind : kinds) {
    std::string name = std::string("ListPlain/") + sample_kind_name(kind);
    benchmark::RegisterBenchmark(name.c_str(), list_plain_file, kind)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("RestoreMembers", restore_members)->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
