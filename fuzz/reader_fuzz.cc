// Fuzz target: any bytes offered to type as a file, squeezed or not. The
// reader must neither crash, hang nor touch memory outside its tables, and
// whichever listing path takes the file must close it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "format/squeezed_format.h"
#include "fuzz/fuzz_support.h"
#include "lister/listing.h"
#include "lister/squeezed_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  discard_standard_streams();
  std::string path = write_scratch_file(data, size);
  ListResult opened = open_for_listing(path.c_str());
  remove_scratch_file(path);
  if (opened != ListResult::LIST_SQUEEZE_FIRST) fail_loudly("the offered file did not open");

  ListResult result = list_squeezed(current_input(), path.c_str());
  if (result == ListResult::LIST_PLAIN) {
    if (current_input().fd < 0) fail_loudly("LIST_PLAIN with the input closed");
    result = list_plain();
  }
  if (result != ListResult::LISTED && result != ListResult::FAILED) {
    fail_loudly("list_squeezed answered an unknown code");
  }
  if (current_input().fd >= 0) fail_loudly("the listing left the input open");
  return 0;
}
