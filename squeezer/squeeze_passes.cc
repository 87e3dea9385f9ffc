#include "squeezer/squeeze_passes.h"

#include <cstdint>

#include "squeezer/code_packer.h"
#include "squeezer/huffman_code.h"
#include "squeezer/run_coder.h"

namespace {

bool g_met_uncoded = false;

}  // namespace

void first_pass(InFile& in) {
  input_checksum = 0;
  analyze_input(in);
}

CodingResult second_pass(InFile& in, OutStream& out) {
  const std::uint16_t first_sum = input_checksum;
  const PackReport report = write_code_stream(in, out);
  g_met_uncoded = report.met_uncoded;
  if (report.write_failed) return CodingResult::WriteFailed;
  if (in.error) return CodingResult::ReadFailed;
  // The second pass must see the very bytes the code was built for; it goes
  // on adding to the checksum, so an unchanged input has summed the same again.
  const bool changed = report.met_uncoded || static_cast<std::uint16_t>(input_checksum - first_sum) != first_sum;
  return changed ? CodingResult::InputChanged : CodingResult::Done;
}

bool packer_met_uncoded_symbol() { return g_met_uncoded; }
