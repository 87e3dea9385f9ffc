#include "restorer/stored_name.h"

#include <array>
#include <cstdint>

namespace {

// Code page 437's characters for the bytes 0x80 to 0xFF.
constexpr std::array<std::uint16_t, 128> CP437_HIGH = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void put_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence at `at` (no overlong form,
// no surrogate, nothing above U+10FFFF), or 0.
std::size_t utf8_length(std::string_view s, std::size_t at) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char first = b(at);
  if (first < 0x80) return 1;
  std::size_t n;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (first >= 0xC2 && first <= 0xDF) n = 2;
  else if (first >= 0xE0 && first <= 0xEF) n = 3, low = first == 0xE0 ? 0xA0 : 0x80, high = first == 0xED ? 0x9F : 0xBF;
  else if (first >= 0xF0 && first <= 0xF4) n = 4, low = first == 0xF0 ? 0x90 : 0x80, high = first == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  if (at + n > s.size()) return 0;
  if (b(at + 1) < low || b(at + 1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (b(at + i) < 0x80 || b(at + i) > 0xBF) return 0;
  return n;
}

bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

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

std::string name_as_utf8(std::string_view stored) {
  if (is_utf8(stored)) return std::string(stored);
  std::string out;
  for (char c : stored) {
    auto b = static_cast<unsigned char>(c);
    put_utf8(out, b < 0x80 ? b : CP437_HIGH[b - 0x80]);
  }
  return out;
}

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
