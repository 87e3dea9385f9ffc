#include "restorer/stored_name.h"

#include "format/code_page_437.h"

namespace {

// The length of the control character at `at` of UTF-8 text (C0, DEL, or a
// C1 character written C2 80 to C2 9F), or 0 for any other.
std::size_t control_length(std::string_view s, std::size_t at) {
  auto b = static_cast<unsigned char>(s[at]);
  if (b < 0x20 || b == 0x7F) return 1;
  if (b == 0xC2 && at + 1 < s.size() && static_cast<unsigned char>(s[at + 1]) <= 0x9F) return 2;
  return 0;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string name_as_utf8(std::string_view stored) { return host_name_from_stored(stored); }

NameVerdict restore_name(std::string_view stored, std::string& name) {
  // '/', '\\' and ':' are the same bytes in both encodings.
  std::string text = name_as_utf8(stored);
  std::string_view rest = text;
  std::size_t cut = rest.find_last_of("/\\");
  if (cut != std::string_view::npos) rest = rest.substr(cut + 1);
  if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') rest = rest.substr(2);
  name = std::string(rest);
  if (name.empty()) return NameVerdict::Empty;
  if (name == "." || name == "..") return NameVerdict::DotName;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (control_length(name, i)) return NameVerdict::ControlBytes;
  }
  return NameVerdict::Usable;
}

std::string shown_name(std::string_view stored) {
  std::string text = name_as_utf8(stored), shown;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = control_length(text, i);
    if (n) {
      shown += '?';
      i += n;
    } else {
      shown += text[i++];
    }
  }
  return shown;
}
