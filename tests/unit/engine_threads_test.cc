// Two squeezes and two restores at once, on two threads each: every engine
// object holds all its state, so each must give exactly the bytes it gives
// when it runs alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "decoder/code_stream.h"
#include "decoder/squeezed_header.h"
#include "encoder/squeeze_engine.h"
#include "platform/dos/dos_open.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"
#include "tests/support/generated_data.h"
#include "tests/support/test_support.h"

namespace {

// The inputs of one squeeze or one restore, opened before any thread starts
// (once per pass for a squeeze), and room for what it makes.
struct Job {
  std::string input_path;
  std::string output_path;
  std::unique_ptr<InFile> first = std::make_unique<InFile>();
  std::unique_ptr<InFile> second = std::make_unique<InFile>();
  std::unique_ptr<OutStream> out = std::make_unique<OutStream>();
  bool sound = false;
};

void open_job(Job& job, bool two_passes) {
  ASSERT_TRUE(in_open(*job.first, job.input_path.c_str(), NameRules::Lister)) << job.input_path;
  if (two_passes) {
    ASSERT_TRUE(in_open(*job.second, job.input_path.c_str(), NameRules::Lister));
  }
  const int fd = open(job.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << job.output_path;
  out_attach(*job.out, fd);
}

void close_job(Job& job, bool two_passes) {
  in_close(*job.first);
  if (two_passes) in_close(*job.second);
  close(job.out->fd);
}

// A whole squeeze with an engine of its own, no notes: header, code stream, trailer.
void squeeze(Job& job) {
  auto engine = std::make_unique<SqueezeEngine>();
  first_pass(*engine, *job.first, SqueezeProgress{});
  job.sound = write_header(*job.out, *engine, "INPUT.TXT") &&
              second_pass(*engine, *job.second, *job.out) == CodingResult::Done &&
              write_stamp_trailer(*job.out, {0x0A21, 0x6000}) && out_flush(*job.out);
}

// A whole restore with a decoder of its own, strict and raw, up to the end symbol.
void restore(Job& job) {
  auto header = std::make_unique<SqueezedHeader>();
  auto decoder = std::make_unique<Decoder>();
  if (read_squeezed_header(*job.first, ReadMode::Strict, *header) != HeaderStatus::Squeezed) return;
  start_code_stream(*decoder, *header, ReadMode::Strict, *job.first);
  DecodeResult r{0, DecodeStatus::More};
  while (r.status == DecodeStatus::More) {
    r = decode_block(*decoder, *job.first, job.out->buffer + job.out->used, OUT_BUFFER_SIZE - job.out->used);
    job.out->used += r.count;
    if (r.status == DecodeStatus::More && !out_flush(*job.out)) return;
  }
  job.sound = r.status == DecodeStatus::End && out_flush(*job.out);
}

// Runs `work` on both jobs, on two threads at once or one after the other,
// and answers what each wrote.
template <class Work>
std::pair<std::string, std::string> run_both(Job& a, Job& b, bool two_passes, bool at_once, Work work) {
  open_job(a, two_passes);
  open_job(b, two_passes);
  if (at_once) {
    std::thread one([&] { work(a); });
    std::thread two([&] { work(b); });
    one.join();
    two.join();
  } else {
    work(a);
    work(b);
  }
  close_job(a, two_passes);
  close_job(b, two_passes);
  EXPECT_TRUE(a.sound && b.sound) << (at_once ? "at once" : "one at a time");
  return {read_file(a.output_path), read_file(b.output_path)};
}

TEST(EngineThreads, TwoSqueezesAndTwoRestoresAtOnceGiveWhatEachGivesAlone) {
  TempDir dir;
  // Large enough for several blocks each; the first also uses the pair tables.
  const std::string inputs[2] = {dir.file("a.txt"), dir.file("b.bin")};
  ASSERT_TRUE(write_generated_file(inputs[0], 700000, 1));
  ASSERT_TRUE(write_generated_file(inputs[1], 150000, 2));

  std::pair<std::string, std::string> squeezed[2], restored[2];
  for (int at_once = 0; at_once < 2; ++at_once) {
    const std::string tag = at_once ? "-together" : "-alone";
    Job a{inputs[0], dir.file("a.tqt" + tag)}, b{inputs[1], dir.file("b.bqn" + tag)};
    squeezed[at_once] = run_both(a, b, true, at_once, squeeze);
    Job ra{a.output_path, dir.file("a.out" + tag)}, rb{b.output_path, dir.file("b.out" + tag)};
    restored[at_once] = run_both(ra, rb, false, at_once, restore);
  }
  EXPECT_TRUE(squeezed[1] == squeezed[0]);
  EXPECT_TRUE(restored[1] == restored[0]);
  EXPECT_TRUE(restored[1].first == read_file(inputs[0]));
  EXPECT_TRUE(restored[1].second == read_file(inputs[1]));
  EXPECT_NE(squeezed[0].first, squeezed[0].second);
}

}  // namespace
