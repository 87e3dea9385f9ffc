#include "encoder/squeeze_passes.h"

#include <array>
#include <cstdint>

#include "encoder/chunk_passes.h"

void analyze_input(SqueezeEngine& engine, InFile& in, const SqueezeProgress& progress) {
  std::array<std::uint16_t, SYMBOL_COUNT> counts;
  count_symbols(in, engine.tally, engine.pre, engine.checksum, counts);
  tell(progress, SqueezeNote::Analyzing);
  build_code(engine.code, counts, progress);
}

void first_pass(SqueezeEngine& engine, InFile& in, const SqueezeProgress& progress) {
  engine.checksum = 0;
  engine.first_pass_short = false;
  if (use_chunks(engine.plan, in) && first_pass_in_chunks(engine, in, progress)) return;
  analyze_input(engine, in, progress);
}

CodingResult second_pass(SqueezeEngine& engine, InFile& in, OutStream& out) {
  if (use_chunks(engine.plan, in)) {
    bool started;
    const CodingResult result = second_pass_in_chunks(engine, in, out, started);
    if (started) return result;
  }
  const std::uint16_t first_sum = engine.checksum;
  const PackReport report = write_code_stream(engine.packer, engine.pre, engine.code, engine.checksum, in, out);
  engine.met_uncoded = report.met_uncoded;
  if (report.write_failed) return CodingResult::WriteFailed;
  if (in.error) return CodingResult::ReadFailed;
  // The second pass must see the very bytes the code was built for; it goes
  // on adding to the checksum, so an unchanged input has summed the same again.
  const bool changed = report.met_uncoded || static_cast<std::uint16_t>(engine.checksum - first_sum) != first_sum;
  return changed ? CodingResult::InputChanged : CodingResult::Done;
}
