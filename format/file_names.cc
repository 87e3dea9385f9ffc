/*
 * Derives a squeezed file's name from a host name, reduces a stored name to a last part with a
 * verdict on it, and makes text fit for messages. Stored names first pass through
 * host_name_from_stored, so the later steps work on UTF-8. The refusal check and the message text
 * share one character scanner and so agree on what a control character is. No state is kept
 * between calls.
 */
#include "format/file_names.h"

#include "format/code_page_437.h"

namespace {

// The length of the UTF-8 sequence of more than one byte that begins at
// `at`, or 0 when none does. Only the lead and continuation bytes are
// looked at: a message keeps any such sequence whole.
std::size_t sequence_length(std::string_view s, std::size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  const std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  // Tested before the loop, so a sequence cut off by the end of the text is never read past it.
  if (length > s.size() - at) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(s[at + k]);
    if (c < 0x80 || c > 0xBF) return 0;
  }
  return length;
}

// The bytes of the character at `at`, and whether it is a control character.
std::size_t character_at(std::string_view s, std::size_t at, bool& control) {
  const std::size_t n = sequence_length(s, at);
  if (n > 1) {
    // C2 80 to C2 9F encode U+0080 to U+009F, the C1 controls.
    control = static_cast<unsigned char>(s[at]) == 0xC2 && static_cast<unsigned char>(s[at + 1]) <= 0x9F;
    return n;
  }
  const auto b = static_cast<unsigned char>(s[at]);
  // The scanner returns at least 1, so loops stepping by it always advance.
  control = b < 0x20 || (b >= 0x7F && b <= 0x9F);
  return 1;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// Works from the first dot: "A.B.C" becomes "A.BQC". On false, `squeezed` holds the name
// unchanged.
bool squeezed_file_name(std::string_view name, std::string& squeezed) {
  squeezed.assign(name);
  const std::size_t dot = squeezed.find('.');
  if (dot == std::string::npos) {
    squeezed += ".QQQ";
  } else if (dot + 1 == squeezed.size()) {
    squeezed.resize(dot);
    squeezed += ".QQQ";
  } else if (dot + 2 == squeezed.size()) {
    squeezed += 'Q';
  } else if (squeezed[dot + 2] == 'Q' || squeezed[dot + 2] == 'q') {
    return false;
  } else {
    squeezed[dot + 2] = 'Q';
  }
  return true;
}

// The folder part goes before the drive prefix: "C:\DIR\A.TXT" and "C:A.TXT" both give "A.TXT".
// `name` is filled even when the verdict refuses it.
NameVerdict restore_name(std::string_view stored, std::string& name) {
  // '/', '\\' and ':' are the same bytes in both encodings.
  const std::string text = host_name_from_stored(stored);
  std::string_view rest = text;
  const std::size_t cut = rest.find_last_of("/\\");
  if (cut != std::string_view::npos) rest = rest.substr(cut + 1);
  if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') rest = rest.substr(2);
  name = std::string(rest);
  if (name.empty()) return NameVerdict::Empty;
  if (name == "." || name == "..") return NameVerdict::DotName;
  bool control = false;
  for (std::size_t i = 0; i < name.size() && !control;) i += character_at(name, i, control);
  return control ? NameVerdict::ControlBytes : NameVerdict::Usable;
}

const char* name_refusal(NameVerdict verdict) {
  switch (verdict) {
    case NameVerdict::Usable: break;
    case NameVerdict::Empty: return "no file name stored";
    case NameVerdict::DotName: return "stored name is no file name";
    case NameVerdict::ControlBytes: return "control bytes in the stored name";
  }
  return "";
}

// A two-byte control such as C2 85 yields a single '?', so the result never outgrows the input.
std::string shown_text(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool control;
    const std::size_t n = character_at(text, i, control);
    if (control)
      shown += '?';
    else
      shown.append(text.substr(i, n));
    i += n;
  }
  return shown;
}

// Converting first matters: in a name that is not UTF-8, byte 0x81 becomes its code page 437
// letter, where shown_text alone would give '?'.
std::string shown_name(std::string_view stored) { return shown_text(host_name_from_stored(stored)); }
