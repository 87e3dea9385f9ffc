// The host's side of a squeezed file as calls, one rule with the programs:
// a file's time as DOS's stamp words and back (format/dos_stamp.h), the name
// vorn gives a squeezed file, the name unvorn restores a stored name to and
// a name as their messages show it (format/file_names.h).
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "format/dos_stamp.h"
#include "format/file_names.h"
#include "libvorn/vorn.h"

namespace {

// The callers' convention for names: the length without the NUL; the name
// and its NUL written only where they fit whole.
size_t give_name(const std::string& name, char* out, size_t capacity) {
  if (out && capacity > name.size()) {
    std::memcpy(out, name.data(), name.size());
    out[name.size()] = '\0';
  }
  return name.size();
}

bool usable_bytes(const void* bytes, size_t size) { return bytes || size == 0; }

std::string_view as_text(const void* bytes, size_t size) {
  return size > 0 ? std::string_view(static_cast<const char*>(bytes), size) : std::string_view();
}

}  // namespace

vorn_status vorn_stamp_from_time(time_t t, vorn_stamp* stamp) {
  if (!stamp) return VORN_BAD_ARGUMENT;
  DosStamp words;
  if (!dos_stamp_from_unix(static_cast<long long>(t), words)) return VORN_BAD_ARGUMENT;
  *stamp = vorn_stamp{words.date, words.time};
  return VORN_OK;
}

vorn_status vorn_stamp_to_time(const vorn_stamp* stamp, time_t* t) {
  if (!stamp || !t) return VORN_BAD_ARGUMENT;
  long long seconds;
  if (!unix_from_dos_stamp(DosStamp{stamp->date, stamp->time}, seconds)) return VORN_BAD_ARGUMENT;
  *t = static_cast<time_t>(seconds);
  return VORN_OK;
}

// The names are built in strings; where even that memory is lacking, the
// call has no name to give (0), as no exception may leave the library.
size_t vorn_squeezed_name(const char* host_name, char* out, size_t capacity) {
  if (!host_name || !*host_name) return 0;
  try {
    std::string name;
    if (!squeezed_file_name(host_name, name)) return 0;
    return give_name(name, out, capacity);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

size_t vorn_restore_name(const void* stored, size_t stored_size, char* out, size_t capacity) {
  if (!usable_bytes(stored, stored_size)) return 0;
  try {
    std::string name;
    if (restore_name(as_text(stored, stored_size), name) != NameVerdict::Usable) return 0;
    return give_name(name, out, capacity);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

const char* vorn_name_refusal(const void* stored, size_t stored_size) {
  if (!usable_bytes(stored, stored_size)) return "bad argument";
  try {
    std::string name;
    const NameVerdict verdict = restore_name(as_text(stored, stored_size), name);
    return verdict == NameVerdict::Usable ? nullptr : name_refusal(verdict);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
}

size_t vorn_shown_name(const void* name, size_t size, char* out, size_t capacity) {
  if (!usable_bytes(name, size)) return 0;
  try {
    return give_name(shown_name(as_text(name, size)), out, capacity);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

size_t vorn_shown_text(const void* text, size_t size, char* out, size_t capacity) {
  if (!usable_bytes(text, size)) return 0;
  try {
    return give_name(shown_text(as_text(text, size)), out, capacity);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
