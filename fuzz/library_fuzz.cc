// The C library's public calls on hostile input: inspect and restore any
// bytes (a status, never a crash or a hang), and squeeze any bytes under a
// name taken from the input, which must restore to the same bytes.
#include <vorn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int append(void* context, const void* bytes, size_t size) {
  auto* out = static_cast<std::string*>(context);
  if (out->size() + size > (64u << 20)) return 1;  // a bomb: stop, as a caller would
  out->append(static_cast<const char*>(bytes), size);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn_member member;
  std::string restored;
  vorn_inspect(data, size, &member);
  if (vorn_restore(data, size, append, &restored, &member) == VORN_OK) {
    if (member.squeezed_size > size || member.restored_size != restored.size()) std::abort();
  }
  char shown[64];
  std::string name(reinterpret_cast<const char*>(data), size < 40 ? size : 40);
  name = name.c_str();  // up to the first NUL
  vorn_name_to_utf8(name.c_str(), shown, sizeof shown);

  // The first byte sets the name's length, the rest is the file.
  if (size == 0) return 0;
  const size_t name_length = 1 + data[0] % 12;
  std::string stored(name_length, 'N');
  for (size_t i = 0; i < name_length && 1 + i < size; ++i)
    stored[i] = static_cast<char>(data[1 + i] ? data[1 + i] : 'N');
  const vorn_stamp stamp = {0x0A21, 0x6000};
  std::vector<unsigned char> squeezed(vorn_squeeze_bound(size, name_length));
  size_t squeezed_size = 0;
  if (vorn_squeeze(data, size, stored.c_str(), &stamp, squeezed.data(), squeezed.size(), &squeezed_size) != VORN_OK)
    std::abort();
  restored.clear();
  if (vorn_restore(squeezed.data(), squeezed_size, append, &restored, &member) != VORN_OK || restored.size() != size ||
      std::memcmp(restored.data(), data, size) != 0 || member.squeezed_size != squeezed_size ||
      std::strcmp(member.name, stored.c_str()) != 0)
    std::abort();
  return 0;
}
