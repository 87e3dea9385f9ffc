// The WebAssembly side of web/vorn.mjs: libvorn's calls as they are, and
// the few helpers that JavaScript cannot make by itself (a member's fields,
// a Date as DOS stamp words, text in code page 437).
// Every rule of the format stays in the library.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "format/code_page_437.h"
#include "libvorn/vorn.h"

// The JavaScript side collects what the library tells of a member
// (vorn.mjs sets the function on the module before each call).
EM_JS(int, web_take_member,
      (const char* shown, const char* target, const char* raw, int checksum, int has_stamp, double seconds,
       double squeezed_size, double restored_size),
      {
        return Module["vornMember"](UTF8ToString(shown), UTF8ToString(target), raw, checksum, has_stamp, seconds,
                                    squeezed_size, restored_size);
      });

namespace {

// A member's fields to JavaScript: the name as unvorn shows it and the one
// it restores to ("" where it refuses the name), the stored bytes, the
// stamp's instant where the member holds a sound one.
int describe(const vorn_member& m) {
  const size_t stored = std::strlen(m.name);
  char shown[4 * sizeof m.name], target[4 * sizeof m.name];
  if (vorn_shown_name(m.name, stored, shown, sizeof shown) == 0) shown[0] = '\0';
  if (vorn_restore_name(m.name, stored, target, sizeof target) == 0) target[0] = '\0';
  std::time_t t = 0;
  const int has_stamp = m.has_stamp && vorn_stamp_to_time(&m.stamp, &t) == VORN_OK;
  return web_take_member(shown, target, m.name, m.checksum, has_stamp, static_cast<double>(t),
                         static_cast<double>(m.squeezed_size), static_cast<double>(m.restored_size));
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int web_describe(const vorn_member* m) { return m ? describe(*m) : 1; }

// The stamp words of an instant (seconds since 1970, a double as
// JavaScript's numbers are) in the page's local time, as vorn stores a
// file's time; 0 outside 1980 to 2107.
EMSCRIPTEN_KEEPALIVE int web_stamp_words(double seconds, vorn_stamp* stamp) {
  return vorn_stamp_from_time(static_cast<std::time_t>(seconds), stamp) == VORN_OK;
}

// Bytes as DOS showed them, code page 437, in UTF-8 (which the caller
// frees); NULL without memory.
EMSCRIPTEN_KEEPALIVE char* web_code_page_437(const char* bytes, size_t size, size_t* output_size) {
  const std::string text = utf8_from_code_page_437(std::string_view(bytes, size));
  auto* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size());
  *output_size = text.size();
  return out;
}

// vorn_squeeze into a buffer of the bound's size, which the caller frees.
EMSCRIPTEN_KEEPALIVE int web_squeeze(const void* input, size_t input_size, const char* name, const vorn_stamp* stamp,
                                     unsigned char** output, size_t* output_size) {
  *output = nullptr;
  *output_size = 0;
  if (!name) return VORN_BAD_ARGUMENT;
  size_t name_length = 0;
  while (name[name_length] != '\0') ++name_length;
  const size_t bound = vorn_squeeze_bound(input_size, name_length);
  auto* buffer = static_cast<unsigned char*>(bound == SIZE_MAX ? nullptr : std::malloc(bound));
  if (!buffer) return VORN_NO_MEMORY;
  const vorn_status status = vorn_squeeze(input, input_size, name, stamp, buffer, bound, output_size);
  if (status != VORN_OK) {
    std::free(buffer);
    *output_size = 0;
    return status;
  }
  *output = buffer;
  return VORN_OK;
}

}  // extern "C"
