// Fuzz target: any bytes squeezed by the engine's two passes, as the
// per-file driver runs them, then expanded by type's reader, must come back
// unchanged (with LF as CR LF, since standard output is a DOS text
// stream). Anything else aborts with a message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "format/squeezed_format.h"
#include "fuzz/fuzz_support.h"
#include "lister/listing.h"
#include "lister/squeezed_reader.h"
#include "platform/dos/dos_open.h"
#include "platform/process/process.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"
#include "tests/support/shared_squeeze.h"

namespace {

// Big buffers stay out of the stack.
InFile g_input;
OutStream g_squeezed;

constexpr std::uint16_t STAMP_DATE = 0x0A21;  // 1 January 1985
constexpr std::uint16_t STAMP_TIME = 0x6000;  // 12:00:00

void open_input(const std::string& path) {
  if (!in_open(g_input, path.c_str(), NameRules::Lister)) fail_loudly("the input did not open");
}

// The squeezed file of `path`, written with the engine's passes as vorn
// writes it.
void squeeze(const std::string& path, int squeezed_fd) {
  out_attach(g_squeezed, squeezed_fd);
  open_input(path);
  first_pass(g_input);
  in_close(g_input);
  open_input(path);
  write_header(g_squeezed, "FUZZ.DAT");
  const CodingResult result = second_pass(g_input, g_squeezed);
  in_close(g_input);
  if (result != CodingResult::Done) fail_loudly("the second pass did not code the input it analysed");
  write_stamp_trailer(g_squeezed, {STAMP_DATE, STAMP_TIME});
  if (!out_flush(g_squeezed)) fail_loudly("cannot write the squeezed file");
}

std::uint16_t sum_of(const std::uint8_t* data, std::size_t size) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum = static_cast<std::uint16_t>(sum + data[i]);
  return sum;
}

std::string as_text_stream(const std::uint8_t* data, std::size_t size) {
  std::string text;
  text.reserve(size + size / 4);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') text += '\r';
    text += static_cast<char>(data[i]);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int squeezed_fd = anonymous_file();
  static const int listing_fd = anonymous_file();
  discard_standard_streams();

  std::string input_path = write_scratch_file(data, size);
  empty_file(squeezed_fd);
  squeeze(input_path, squeezed_fd);
  remove_scratch_file(input_path);

  const std::string squeezed = read_all(squeezed_fd);
  if (squeezed.size() < 4 + 9 + 2 + STAMP_TRAILER_SIZE) fail_loudly("the squeezed file is too short");
  const std::uint16_t stored_sum = static_cast<std::uint16_t>(static_cast<unsigned char>(squeezed[2]) |
                                                              static_cast<unsigned char>(squeezed[3]) << 8);
  if (stored_sum != sum_of(data, size)) fail_loudly("the header's checksum is not the sum of the bytes");

  std::string squeezed_path =
      write_scratch_file(reinterpret_cast<const std::uint8_t*>(squeezed.data()), squeezed.size());
  ListResult opened = open_for_listing(squeezed_path.c_str());
  remove_scratch_file(squeezed_path);
  if (opened != ListResult::LIST_SQUEEZE_FIRST) fail_loudly("the squeezed file did not open");
  empty_file(listing_fd);
  out_attach(standard_output(), listing_fd);
  if (list_squeezed(current_input(), squeezed_path.c_str()) != ListResult::LISTED) {
    fail_loudly("the reader did not list the squeezed file");
  }

  if (read_all(listing_fd) != as_text_stream(data, size)) fail_loudly("the round trip changed the bytes");
  return 0;
}
