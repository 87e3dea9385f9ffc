#include "restorer/stored_name.h"

namespace {

bool is_control(char c) {
  auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

NameVerdict restore_name(std::string_view stored, std::string_view& name) {
  std::size_t cut = stored.find_last_of("/\\");
  name = cut == std::string_view::npos ? stored : stored.substr(cut + 1);
  if (name.size() >= 2 && is_letter(name[0]) && name[1] == ':') name = name.substr(2);
  if (name.empty()) return NameVerdict::Empty;
  if (name == "." || name == "..") return NameVerdict::DotName;
  for (char c : name) {
    if (is_control(c)) return NameVerdict::ControlBytes;
  }
  return NameVerdict::Usable;
}

std::string shown_name(std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    if (is_control(c)) c = '?';
  }
  return s;
}
