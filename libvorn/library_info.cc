// What the library tells of itself and of names: version, status texts, the
// output bound and the host's form of a stored name.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "format/code_page_437.h"
#include "libvorn/vorn.h"

namespace {

// "MAJOR.MINOR" from the header's numbers, the one version the programs print too.
constexpr char VERSION_TEXT[] = {static_cast<char>('0' + VORN_VERSION_MAJOR), '.',
                                 static_cast<char>('0' + VORN_VERSION_MINOR / 10),
                                 static_cast<char>('0' + VORN_VERSION_MINOR % 10), '\0'};
static_assert(VORN_VERSION_MAJOR < 10 && VORN_VERSION_MINOR < 100, "one digit, two digits");
static_assert(std::string_view(VERSION_TEXT) == VORN_VERSION, "vorn.h's version is the programs' version");

}  // namespace

const char* vorn_version(void) { return VERSION_TEXT; }

const char* vorn_status_text(vorn_status status) {
  switch (status) {
    case VORN_OK: return "done";
    case VORN_NOT_SQUEEZED: return "not a squeezed file";
    case VORN_DAMAGED: return "damaged squeezed file";
    case VORN_OUTPUT_TOO_SMALL: return "output buffer too small";
    case VORN_BAD_ARGUMENT: return "bad argument";
    case VORN_NO_MEMORY: return "out of memory";
    case VORN_IO_ERROR: return "read or write failed";
    case VORN_TRAILING_DATA: return "trailing data after the last member";
    case VORN_INPUT_CHANGED: return "the input changed while it was squeezed";
    case VORN_MEMBER_END: return "a member is restored";
    case VORN_END: return "the input ended after the last member";
  }
  return "unknown status";
}

size_t vorn_squeeze_bound(size_t input_size, size_t name_length) {
  // Two symbols of 16 bits for each byte at the worst, then the end code,
  // 256 tree nodes of 4 bytes, the header's words and the trailer.
  constexpr size_t fixed = 1041;
  if (input_size > (SIZE_MAX - fixed) / 4 || name_length > SIZE_MAX - fixed - 4 * input_size) return SIZE_MAX;
  return 4 * input_size + name_length + fixed;
}

size_t vorn_name_to_utf8(const char* stored, char* output, size_t capacity) {
  if (!stored) stored = "";
  const std::string shown = host_name_from_stored(stored);
  if (capacity > 0) {
    const size_t n = shown.size() < capacity ? shown.size() : capacity - 1;
    std::memcpy(output, shown.data(), n);
    output[n] = '\0';
  }
  return shown.size();
}
