#include "encoder/chunk_passes.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "encoder/chunk_joiner.h"
#include "encoder/chunk_pipeline.h"
#include "encoder/chunk_work.h"
#include "encoder/code_packer.h"
#include "format/squeezed_format.h"

using chunk_passes::count_chunk;
using chunk_passes::Joiner;
using chunk_passes::pack_chunk;
using chunk_passes::Pipeline;
using chunk_passes::release_pages;
using chunk_passes::Slot;
using chunk_passes::Worker;

bool use_chunks(const ThreadPlan& plan, const InFile& in) {
  // Chunks are read where they lie, so the pass must begin with nothing in
  // hand, on a regular file (its size known) or a file in memory.
  return plan.threads > 1 && plan.chunk_size > 0 && in.size_at_open >= 0 && in.size_at_open >= plan.from_size &&
         (in.fd >= 0 || in.memory != nullptr) && in.pos == in.len && in.buffer_offset == 0 && !in.at_end;
}

std::size_t last_run_start(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t q = size - 1;
  while (q > 0 && data[q - 1] == data[q] && data[q - 1] != REPEAT_MARK) --q;
  return q;
}

std::size_t chunk_length(const std::uint8_t* data, std::size_t size, bool input_ended) {
  if (input_ended || size == 0) return size;
  return cut_in_run(last_run_start(data, size), size);
}

bool first_pass_in_chunks(SqueezeEngine& engine, InFile& in, const SqueezeProgress& progress) {
  Pipeline pipeline(engine.plan, in);
  if (!pipeline.make_rooms(false) || !pipeline.start(count_chunk)) return false;
  std::uint16_t sum = 0;
  pipeline.run([&sum](const Slot& s) {
    sum = static_cast<std::uint16_t>(sum + s.sum);
    return true;
  });
  pipeline.leave_input();
  // A file that gives fewer bytes than were found in it a moment before
  // has changed while it was read: no code is built from it.
  engine.first_pass_short = pipeline.read_short();
  if (engine.first_pass_short) in.error = true;
  std::array<std::uint64_t, SYMBOL_COUNT> total{};
  for (unsigned w = 0; w < pipeline.workers_count(); ++w) {
    for (std::size_t s = 0; s < SYMBOL_COUNT; ++s) total[s] += pipeline.worker(w).counts[s];
  }
  std::array<std::uint16_t, SYMBOL_COUNT> counts;
  for (std::size_t s = 0; s < SYMBOL_COUNT; ++s)
    counts[s] = static_cast<std::uint16_t>(std::min<std::uint64_t>(total[s], 0xFFFF));
  counts[EOF_SYMBOL] = 1;
  engine.checksum = sum;
  tell(progress, SqueezeNote::Analyzing);
  build_code(engine.code, counts, progress);
  return true;
}

CodingResult second_pass_in_chunks(SqueezeEngine& engine, InFile& in, OutStream& out, bool& started) {
  CodePacker& packer = engine.packer;
  const bool pairs = in.size_at_open >= packer.pairs_from;
  Pipeline pipeline(engine.plan, in);
  started = false;
  if (!pipeline.make_rooms(true)) return CodingResult::Done;
  make_pack_tables(packer.tables, engine.code, pairs);
  const PackTables& tables = packer.tables;
  if (!pipeline.start([&tables, pairs](Slot& s, Worker& w) { pack_chunk(s, w, tables, pairs); })) {
    return CodingResult::Done;
  }
  started = true;

  const std::uint16_t first_sum = engine.checksum;
  std::uint16_t sum = 0;
  std::uint32_t seen = 0;
  bool write_failed = false;
  Joiner joiner{out};
  const std::size_t keep = engine.plan.chunk_size;
  pipeline.run([&](Slot& s) {
    sum = static_cast<std::uint16_t>(sum + s.sum);
    seen |= s.seen;
    write_failed = !joiner.put_chunk(s);
    release_pages(s.bits.get(), s.touched, keep);
    return !write_failed;
  });
  pipeline.leave_input();
  if (!write_failed && !in.error && !pipeline.read_short()) write_failed = !joiner.finish(tables.codes[EOF_SYMBOL]);
  engine.checksum = static_cast<std::uint16_t>(first_sum + sum);
  engine.met_uncoded = (seen & UNCODED) != 0;
  if (write_failed) return CodingResult::WriteFailed;
  if (in.error) return CodingResult::ReadFailed;
  const bool changed = pipeline.read_short() || engine.met_uncoded || sum != first_sum;
  return changed ? CodingResult::InputChanged : CodingResult::Done;
}
