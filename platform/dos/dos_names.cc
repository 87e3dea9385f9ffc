/*
 * Tests names against the 8.3 rules and converts them to the blank-padded 11-byte form and back to
 * text. The conversion checks nothing itself, so a lookup cuts the name, validates the cut and
 * only then converts it. Letters are upper-cased in the conversion, so validation takes either
 * case.
 */
#include "platform/dos/dos_names.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes from 0x80 up pass, as the unsigned type keeps them above 0x20.
bool is_dos_char(unsigned char c) { return c > 0x20 && std::strchr("\"*+,/:;<=>?[\\]|.", c) == nullptr; }

}  // namespace

FcbName fcb_name_of(std::string_view valid_name) {
  FcbName f;
  f.fill(' ');
  std::size_t dot = valid_name.find('.');
  std::string_view base = valid_name.substr(0, dot);
  for (std::size_t i = 0; i < base.size() && i < 8; ++i) f[i] = dos_upper(base[i]);
  if (dot != std::string_view::npos) {
    std::string_view ext = valid_name.substr(dot + 1);
    for (std::size_t i = 0; i < ext.size() && i < 3; ++i) f[8 + i] = dos_upper(ext[i]);
  }
  return f;
}

std::string fcb_text(const FcbName& name) {
  std::string t;
  for (int i = 0; i < 8 && name[i] != ' '; ++i) t += name[i];
  if (name[8] != ' ') {
    t += '.';
    for (int i = 8; i < 11 && name[i] != ' '; ++i) t += name[i];
  }
  return t;
}

bool is_valid_dos_name(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  for (char c : base)
    if (!is_dos_char(static_cast<unsigned char>(c))) return false;
  if (dot == std::string_view::npos) return true;
  std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 3) return false;
  for (char c : ext)
    if (!is_dos_char(static_cast<unsigned char>(c))) return false;
  return true;
}

bool dos_lookup_name(std::string_view name, FcbName& out) {
  std::size_t dot = name.find('.');
  // Without a dot, npos makes the minimum 8. "longname1.text" is cut to "longname.tex", while
  // "note." keeps its dot with an empty extension and fails validation.
  std::string cut(name.substr(0, std::min<std::size_t>(dot, 8)));
  if (dot != std::string_view::npos) {
    cut += '.';
    cut += name.substr(dot + 1, 3);
    // A second dot, or one cut off into the extension, is no DOS name.
    if (name.find('.', dot + 1) != std::string_view::npos) return false;
  }
  if (!is_valid_dos_name(cut)) return false;
  out = fcb_name_of(cut);
  return true;
}
