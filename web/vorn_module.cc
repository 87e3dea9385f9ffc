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
#include "format/dos_stamp.h"
#include "libvorn/vorn.h"

// The JavaScript side collects what the library tells of a member
// (vorn.mjs sets the function on the module before each call).
EM_JS(int, web_take_member,
      (const char* shown, const char* raw, int checksum, int has_stamp, int year, int month, int day, int hour,
       int minute, int second, double squeezed_size, double restored_size),
      {
        return Module["vornMember"](UTF8ToString(shown), raw, checksum, has_stamp,
                                    [ year, month, day, hour, minute, second ], squeezed_size, restored_size);
      });

namespace {

// A member's fields to JavaScript: the name as unvorn shows it, the stored
// bytes, the stamp's fields where it holds a sound one.
int describe(const vorn_member& m) {
  char shown[4 * sizeof m.name];
  vorn_name_to_utf8(m.name, shown, sizeof shown);
  const DosFields f = dos_fields(m.stamp.date, m.stamp.time);
  return web_take_member(shown, m.name, m.checksum, m.has_stamp, f.year, f.month, f.day, f.hour, f.minute, f.second,
                         static_cast<double>(m.squeezed_size), static_cast<double>(m.restored_size));
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int web_describe(const vorn_member* m) { return m ? describe(*m) : 1; }

// The stamp words of an instant (seconds since 1970) in the local time of
// the page, as vorn stores a file's time; 0 outside 1980 to 2107.
EMSCRIPTEN_KEEPALIVE int web_stamp_words(double seconds, vorn_stamp* stamp) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return 0;
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  stamp->date = dos_date_word(year, local.tm_mon + 1, local.tm_mday);
  stamp->time = dos_time_word(local.tm_hour, local.tm_min, second);
  return 1;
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
