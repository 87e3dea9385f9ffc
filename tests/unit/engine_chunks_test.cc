// The passes over chunks on several threads against the passes on one:
// the same notes, checksum, header and code stream for inputs that stress
// the places where chunks meet, at many chunk sizes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encoder/chunk_passes.h"
#include "encoder/chunk_pipeline.h"
#include "encoder/squeeze_engine.h"
#include "format/squeezed_format.h"
#include "platform/dos/dos_open.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"
#include "tests/support/test_support.h"

namespace {

struct Squeezed {
  std::string notes;  // the progress notes, one letter each
  std::string bytes;  // header, code stream and trailer
  CodingResult result = CodingResult::Done;
  long long allocated = 0;  // the disk space the output file holds
  bool operator==(const Squeezed& o) const { return notes == o.notes && bytes == o.bytes && result == o.result; }
};

void note(void* context, SqueezeNote what) {
  *static_cast<std::string*>(context) += what == SqueezeNote::Analyzing ? 'A' : 'R';
}

// Squeezes the file at `path` under `plan`, the second pass reading `second` (the same file unless given);
// to an output opened to append, the chunks are joined through the buffer, else written in place.
Squeezed squeeze(const TempDir& dir, const std::string& path, const ThreadPlan& plan, const std::string& second = "",
                 bool append = false) {
  Squeezed r;
  auto engine = std::make_unique<SqueezeEngine>();
  auto in = std::make_unique<InFile>();
  auto out = std::make_unique<OutStream>();
  engine->plan = plan;
  engine->packer.pairs_from = 0;  // both packing loops are met: 0 here, the default in the e2e tests
  EXPECT_TRUE(in_open(*in, path.c_str(), NameRules::Lister)) << path;
  first_pass(*engine, *in, SqueezeProgress{note, &r.notes});
  in_close(*in);
  const std::string out_path = dir.file("out");
  const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | (append ? O_APPEND : 0), 0600);
  out_attach(*out, fd);
  EXPECT_TRUE(in_open(*in, (second.empty() ? path : second).c_str(), NameRules::Lister));
  EXPECT_TRUE(write_header(*out, *engine, "X.TXT"));
  r.result = second_pass(*engine, *in, *out);
  in_close(*in);
  write_stamp_trailer(*out, {0x0A21, 0x6000});
  out_flush(*out);
  close(fd);
  r.bytes = read_file(out_path);
  struct stat st;
  EXPECT_EQ(stat(out_path.c_str(), &st), 0);
  r.allocated = static_cast<long long>(st.st_blocks) * 512;
  return r;
}

ThreadPlan chunked(unsigned threads, std::size_t chunk_size) {
  ThreadPlan plan;
  plan.threads = threads;
  plan.from_size = 0;
  plan.chunk_size = chunk_size;
  return plan;
}

// Runs of every length from 1 to 600 of bytes drawn from a few values, 0x90
// among them, so that runs cross every kind of place where a chunk may end.
std::string random_runs(std::uint32_t seed, std::size_t size) {
  std::mt19937 random(seed);
  const std::uint8_t values[] = {'a', 'b', 0x90, 0x00, 0xFF, 0x90, 'a'};
  std::string s;
  while (s.size() < size) {
    const std::uint8_t byte = values[random() % sizeof values];
    const std::size_t length = random() % 4 == 0 ? 1 + random() % 600 : 1 + random() % 4;
    s.append(length, static_cast<char>(byte));
  }
  s.resize(size);
  return s;
}

// Byte values 1 to 17, each as often as the two before it together (from
// `first` and `second` times), arranged so that no byte follows an equal one.
std::string fibonacci_bytes(int first, int second) {
  std::vector<int> left(18);
  left[1] = first;
  left[2] = second;
  for (int v = 3; v <= 17; ++v) left[v] = left[v - 1] + left[v - 2];
  std::string s;
  for (int last = 0;;) {
    int pick = 0;
    for (int v = 1; v <= 17; ++v) {
      if (v != last && left[v] > 0 && (pick == 0 || left[v] > left[pick])) pick = v;
    }
    if (pick == 0) return s;
    s += static_cast<char>(pick);
    --left[pick];
    last = pick;
  }
}

// Codes of up to 16 bits with no rescaling, repeated so that they fall on
// every bit offset.
std::string sixteen_bit_codes() {
  const std::string once = fibonacci_bytes(1, 1);
  std::string repeated;
  for (int i = 0; i < 13; ++i) repeated += once;
  return repeated;
}

struct Input {
  const char* what;
  std::string bytes;
};

std::vector<Input> join_inputs() {
  std::string ab;
  for (int i = 0; i < 70000; ++i) ab += "AB";  // counts stop at 65535 only in sum
  std::string marks;
  for (int i = 0; i < 3000; ++i) marks += std::string(1 + i % 5, '\x90') + "x";  // 0x90 at chunk edges
  std::string count_is_mark;
  for (int i = 0; i < 200; ++i) count_is_mark += std::string(144, static_cast<char>('a' + i % 3)) + "\x90";
  std::string one_run(100000, 'z');  // a single run, cut every MAX_RUN bytes
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of text\n";
  return {{"random runs", random_runs(1, 150000)},
          {"more random runs", random_runs(2, 99999)},
          {"AB 70000 times", ab},
          {"rows of 0x90", marks},
          {"runs of 144 then 0x90", count_is_mark},
          {"one long run", one_run},
          {"codes of 16 bits", sixteen_bit_codes()},
          {"text", text},
          {"empty", ""},
          {"one byte", "q"}};
}

TEST(EngineChunks, ManyThreadsGiveTheBytesAndNotesOfOne) {
  TempDir dir;
  const ThreadPlan one;  // threads 1: the passes on the caller's thread
  for (const Input& input : join_inputs()) {
    const std::string path = dir.file("in");
    write_file(path, input.bytes);
    const Squeezed expected = squeeze(dir, path, one);
    ASSERT_EQ(expected.result, CodingResult::Done) << input.what;
    for (const std::size_t chunk : {1, 7, 255, 256, 1000, 4096, 65536}) {
      if (input.bytes.size() / chunk > 5000) continue;  // a handful of chunks shows as much as thousands
      for (const unsigned threads : {2u, 5u}) {
        for (const bool append : {false, true}) {
          EXPECT_TRUE(squeeze(dir, path, chunked(threads, chunk), "", append) == expected)
              << input.what << ", chunks of " << chunk << ", " << threads << " threads" << (append ? ", appended" : "");
        }
      }
    }
  }
}

TEST(EngineChunks, RescalingNotesComeOutAsOnOneThread) {
  TempDir dir;
  const std::string path = dir.file("in");
  // Counts 1, 2, 3, 5, ... 2584: four rescalings.
  const std::string s = fibonacci_bytes(1, 2);
  write_file(path, s);
  const Squeezed expected = squeeze(dir, path, ThreadPlan{});
  EXPECT_EQ(expected.notes, "ARRRR");
  EXPECT_TRUE(squeeze(dir, path, chunked(4, 100)) == expected);
}

TEST(EngineChunks, SizesAroundTheThresholdGiveTheSameBytes) {
  TempDir dir;
  const std::string bytes = random_runs(3, 20001);
  for (const std::size_t size : {19999u, 20000u, 20001u}) {
    const std::string path = dir.file("in");
    write_file(path, bytes.substr(0, size));
    ThreadPlan plan = chunked(3, 512);
    plan.from_size = 20000;
    EXPECT_TRUE(squeeze(dir, path, plan) == squeeze(dir, path, ThreadPlan{})) << size;
  }
}

TEST(EngineChunks, InputChangedOrUnreadableInTheSecondPass) {
  TempDir dir;
  const std::string path = dir.file("in");
  const std::string bytes = random_runs(4, 50000);
  write_file(path, bytes);
  std::string reordered = bytes;
  reordered[100] = static_cast<char>(reordered[100] + 1);  // the same sum, other bytes
  reordered[40001] = static_cast<char>(reordered[40001] - 1);
  const std::string other = dir.file("other");
  struct Case {
    std::string second;  // the second pass's file
    CodingResult result;
  } cases[] = {{bytes, CodingResult::Done},
               {bytes + "Z", CodingResult::InputChanged},
               {bytes.substr(0, 49000), CodingResult::InputChanged},
               {reordered, CodingResult::InputChanged}};
  for (const Case& c : cases) {
    write_file(other, c.second);
    const Squeezed threaded = squeeze(dir, path, chunked(4, 1000), other);
    EXPECT_EQ(threaded.result, c.result) << c.second.size();
    EXPECT_TRUE(threaded == squeeze(dir, path, ThreadPlan{}, other)) << c.second.size();
  }
  ASSERT_EQ(symlink("/proc/self/mem", dir.file("mem").c_str()), 0);
  EXPECT_EQ(squeeze(dir, path, chunked(4, 1000), dir.file("mem")).result, CodingResult::ReadFailed);
}

// Written in place, the output's blocks are reserved ahead of the writes at
// the rate packed so far: an input that packs far worse at its start than
// at its end reserves much more than it needs, one that packs better at
// its start much less. Either way the bytes are one thread's, and the file
// holds no blocks past its end once the pass is over, whether it completed
// or found the input changed.
TEST(EngineChunks, BlocksReservedInPlaceAreGivenBackPastTheEnd) {
  TempDir dir;
  std::mt19937 random(6);
  std::string noise(1500000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string zeros(1500000, '\0');
  const Input inputs[] = {{"noise, then zeros", noise + zeros}, {"zeros, then noise", zeros + noise}};
  const std::string path = dir.file("in");
  const std::string shorter = dir.file("shorter");
  for (const Input& input : inputs) {
    write_file(path, input.bytes);
    write_file(shorter, input.bytes.substr(0, input.bytes.size() / 4));
    const Squeezed one = squeeze(dir, path, ThreadPlan{});
    ASSERT_EQ(one.result, CodingResult::Done);
    const Squeezed many = squeeze(dir, path, chunked(4, 4096));
    EXPECT_TRUE(many == one) << input.what;
    const Squeezed changed = squeeze(dir, path, chunked(4, 4096), shorter);
    EXPECT_EQ(changed.result, CodingResult::InputChanged) << input.what;
    EXPECT_TRUE(changed == squeeze(dir, path, ThreadPlan{}, shorter)) << input.what;
    for (const Squeezed* r : {&many, &changed}) {
      // Whole blocks, and room for a block of the file's own map.
      const long long size = static_cast<long long>(r->bytes.size());
      EXPECT_LE(r->allocated, (size + 4095) / 4096 * 4096 + 65536) << input.what << ", " << size << " bytes";
    }
  }
}

// A host that refuses threads past the first few: those started share the
// whole input; with not one started, the caller's thread does it all. The
// notes and bytes are those of one thread in every case.
TEST(EngineChunks, RefusedThreadsLeaveTheWorkToThoseStarted) {
  TempDir dir;
  const std::string path = dir.file("in");
  write_file(path, random_runs(5, 80000));
  const Squeezed expected = squeeze(dir, path, ThreadPlan{});
  for (const unsigned startable : {0u, 1u, 3u}) {
    ThreadPlan plan = chunked(5, 1000);
    plan.startable = startable;
    EXPECT_TRUE(squeeze(dir, path, plan) == expected) << startable << " threads could be started";
  }
}

// The workers of a pass: as many as asked, but at most 64 and no more than
// the input has chunks.
TEST(EngineChunks, TheWorkersAreCappedBySixtyFourAndTheChunks) {
  struct Case {
    unsigned threads;
    long long size;
    std::size_t chunk;
    unsigned workers;
  } cases[] = {
      {1024, 5 << 20, 256 << 10, 20},        // 20 chunks
      {1024, (5 << 20) + 1, 256 << 10, 21},  // a byte more begins one more
      {1024, 1LL << 34, 256 << 10, 64},      // 16 GiB: the cap
      {65, 1LL << 30, 256 << 10, 64},
      {4, 5 << 20, 256 << 10, 4},
      {8, 0, 256 << 10, 1},  // an empty input: one, which finds nothing
  };
  auto in = std::make_unique<InFile>();
  for (const Case& c : cases) {
    ThreadPlan plan = chunked(c.threads, c.chunk);
    in->size_at_open = c.size;
    EXPECT_EQ(chunk_passes::Pipeline::workers_for(plan, *in), c.workers) << c.threads << " for " << c.size;
  }
}

TEST(EngineChunks, ChunkEndsWhereThePreCoderStartsAfresh) {
  struct Case {
    std::string bytes;
    bool ended;
    std::size_t length;
  } cases[] = {
      {"abcd", false, 3},                                 // the last byte may begin a run
      {"abcc", false, 2},                                 // so may the last two
      {"abcd", true, 4},                                  // the input's end ends the chunk
      {"ab\x90\x90\x90", false, 4},                       // every 0x90 stands alone
      {"x" + std::string(600, 'a'), false, 1 + 2 * 255},  // a run is cut every MAX_RUN bytes
      {std::string(600, 'a'), false, 2 * 255},            // from the buffer's start too
  };
  for (const Case& c : cases) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(chunk_length(data, c.bytes.size(), c.ended), c.length) << c.bytes.substr(0, 8);
  }
}

}  // namespace
