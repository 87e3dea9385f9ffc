// Fuzz target: the block-at-a-time squeezer against the byte-per-call
// reference model on any input. Both must give the same pre-coded stream
// (whatever the block boundaries), the same counts, the same checksum and
// the same code stream, on one thread and on several, the input shared out
// in chunks of a size taken from the input; anything else aborts with a
// message.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/dos/dos_open.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"
#include "tests/model/byte_coder.h"
#include "tests/support/shared_squeeze.h"

namespace {

// Big buffers stay out of the stack.
InFile g_input;
OutStream g_code_stream;

void open_input(const std::string& path) {
  if (!in_open(g_input, path.c_str(), NameRules::Lister)) fail_loudly("the input did not open");
}

std::vector<int> model_pre_coded(const std::string& path) {
  std::vector<int> symbols;
  open_input(path);
  reset_run_coder();
  for (int s; (s = next_run_symbol(g_input)) != END_OF_INPUT;) symbols.push_back(s);
  in_close(g_input);
  return symbols;
}

// Block boundaries anywhere: a run, a pair or a 0x90 may straddle them, and
// a block may hold one window of 64 bytes and a few more, or two.
void compare_pre_coders(const std::uint8_t* data, std::size_t size, const std::vector<int>& model) {
  static std::uint8_t out[pre_coded_room(4096)];
  for (std::size_t block : {1, 2, 3, 16, 17, 64, 66, 67, 130, 255, 256, 4096}) {
    std::vector<int> symbols;
    HeldRun held{0, 0};
    for (std::size_t at = 0; at < size; at += block) {
      const std::size_t n = pre_code_block(held, data + at, size - at < block ? size - at : block, out);
      symbols.insert(symbols.end(), out, out + n);
    }
    const std::size_t n = pre_code_end(held, out);
    symbols.insert(symbols.end(), out, out + n);
    if (symbols != model) fail_loudly("the block pre-coder and the model made different streams");
  }
}

// The block counts against the model's stream, counted one symbol at a
// time and stopped at 65535; counted one at a time and in pairs.
void compare_counts(const std::string& path, const std::vector<int>& model) {
  std::array<std::uint32_t, SYMBOL_COUNT> counts{};
  for (int s : model) counts[static_cast<std::size_t>(s)] += counts[static_cast<std::size_t>(s)] < 0xFFFF;
  counts[EOF_SYMBOL] = 1;
  for (const long long pairs_from : {1LL << 62, 0LL}) {
    pack_pairs_from(pairs_from);
    std::array<std::uint16_t, SYMBOL_COUNT> block_counts;
    open_input(path);
    count_symbols(g_input, block_counts);
    in_close(g_input);
    for (std::size_t s = 0; s < SYMBOL_COUNT; ++s) {
      if (block_counts[s] != counts[s]) fail_loudly("the block counts differ from the model's");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int code_stream_fd = anonymous_file();
  discard_standard_streams();
  const std::string path = write_scratch_file(data, size);

  const std::vector<int> model = model_pre_coded(path);
  compare_pre_coders(data, size, model);

  compare_counts(path, model);
  open_input(path);
  first_pass(g_input);
  in_close(g_input);
  const std::uint16_t analysed_sum = input_checksum;
  input_checksum = 0;
  model_pre_coded(path);
  if (input_checksum != analysed_sum) fail_loudly("the passes and the model summed different checksums");

  open_input(path);
  reset_packer();
  reset_run_coder();
  std::string model_stream;
  for (int c; (c = next_packed_byte(g_input)) != END_OF_INPUT;) model_stream += static_cast<char>(c);
  in_close(g_input);

  // Both packing loops: three codes per store, and three pair lookups.
  for (const long long pairs_from : {1LL << 62, 0LL}) {
    pack_pairs_from(pairs_from);
    empty_file(code_stream_fd);
    out_attach(g_code_stream, code_stream_fd);
    open_input(path);
    input_checksum = analysed_sum;
    const CodingResult result = second_pass(g_input, g_code_stream);
    in_close(g_input);
    if (result != CodingResult::Done) fail_loudly("the second pass did not code the input it analysed");
    if (!out_flush(g_code_stream)) fail_loudly("cannot write the code stream");
    if (read_all(code_stream_fd) != model_stream) fail_loudly("the packer and the model made different code streams");
  }
  // The passes on threads, in chunks of 1 to 1024 bytes (at most about 64
  // chunks, so that a run stays quick), against the same model.
  SqueezeEngine& engine = shared_squeeze();
  const HuffmanCode single_code = engine.code;
  engine.plan.threads = 2 + size % 3;
  engine.plan.from_size = 0;
  const std::size_t chunk = 1 + (size > 0 ? (data[0] | data[size - 1] << 8) % 1024 : 0);
  engine.plan.chunk_size = chunk > size / 64 ? chunk : size / 64 + chunk % 64;
  for (const long long pairs_from : {1LL << 62, 0LL}) {
    pack_pairs_from(pairs_from);
    open_input(path);
    first_pass(g_input);
    in_close(g_input);
    if (input_checksum != analysed_sum) fail_loudly("the passes on threads summed another checksum");
    if (engine.code.code_length != single_code.code_length || engine.code.code_bits != single_code.code_bits ||
        engine.code.tree_root != single_code.tree_root)
      fail_loudly("the passes on threads built another code");
    empty_file(code_stream_fd);
    out_attach(g_code_stream, code_stream_fd);
    open_input(path);
    const CodingResult result = second_pass(g_input, g_code_stream);
    in_close(g_input);
    if (result != CodingResult::Done) fail_loudly("the second pass on threads did not code the input it analysed");
    if (!out_flush(g_code_stream)) fail_loudly("cannot write the code stream");
    if (read_all(code_stream_fd) != model_stream)
      fail_loudly("the passes on threads and the model made different code streams");
  }
  engine.plan = ThreadPlan{};
  remove_scratch_file(path);
  return 0;
}
