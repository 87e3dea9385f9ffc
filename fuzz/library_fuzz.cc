// The C library's public calls on hostile input: inspect and restore any
// bytes (a status, never a crash or a hang), the name rules on any bytes,
// and squeeze any bytes under a name taken from the input, which must
// restore to the same bytes.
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

// True when text holds a control character as a terminal takes one: C0,
// DEL, or C1 as a single byte or in UTF-8.
bool has_control(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

std::string given(size_t (*call)(const void*, size_t, char*, size_t), const uint8_t* bytes, size_t size) {
  const size_t n = call(bytes, size, nullptr, 0);
  if (n == 0) return "";  // refused, or nothing to show: nothing is written
  std::string out(n + 1, '#');
  if (call(bytes, size, out.data(), out.size()) != out.size() - 1 || out.back() != '\0') std::abort();
  out.pop_back();
  return out;
}

// The host's name rules on any bytes: a restored name is one name, never a
// path, "." or "..", and holds no control character; either it is given or
// a reason is; a shown name holds no control character either.
void check_name_rules(const uint8_t* bytes, size_t size) {
  const std::string name = given(vorn_restore_name, bytes, size);
  const char* refusal = vorn_name_refusal(bytes, size);
  if (name.empty() != (refusal != nullptr)) std::abort();
  if (name.find_first_of("/\\") != std::string::npos || name == "." || name == ".." || has_control(name)) std::abort();
  if (has_control(given(vorn_shown_name, bytes, size))) std::abort();
  const std::string text = given(vorn_shown_text, bytes, size);
  if (has_control(text)) std::abort();
  // What is shown is shown as it is.
  if (given(vorn_shown_text, reinterpret_cast<const uint8_t*>(text.data()), text.size()) != text) std::abort();
  const std::string raw(reinterpret_cast<const char*>(bytes), size);
  const std::string host(raw.c_str());
  char squeezed[64];
  const size_t n = vorn_squeezed_name(host.c_str(), squeezed, sizeof squeezed);
  if (n >= sizeof squeezed || (n > 0 && std::strlen(squeezed) != n)) std::abort();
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
  check_name_rules(data, size < 40 ? size : 40);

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
