// The pattern steps of the wildcard expansion: which arguments expand, the
// search pattern and record made from one, the text of a found entry, and the
// exclusion match.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"
#include "squeezer/wildcards.h"

namespace {

constexpr int NAME_WIDTH = 8;
constexpr int EXTENSION_WIDTH = 3;
constexpr std::size_t MAX_DIRECTORY_TEXT = 67;

// Past the next '.' of a text, or at its end when it has none.
const char* past_field(const char* text) {
  while (*text != '\0' && *text != '.') ++text;
  return *text == '.' ? text + 1 : text;
}

// Fills one blank-padded field of the record from the text at `p`, up to and
// consuming its '.'; false on a blank or control character.
bool fill_field(const char*& p, unsigned char* field, int width) {
  int stored = 0;
  while (*p != '\0') {
    unsigned char c = static_cast<unsigned char>(dos_upper(*p++));
    if (c == '.') break;
    if (c < 0x21) return false;
    if (stored < width) field[stored++] = c;
  }
  return true;
}

}  // namespace

int Wildtest(const char* arg) {
  if (arg[0] == '\'') return 0;
  return std::strpbrk(arg, "*?") != nullptr ? 1 : 0;
}

void Starfill(ExpandedPattern& out, char* arg) {
  // Write positions count the drive prefix, so its field ends two later.
  int field_end = NAME_WIDTH;
  if (has_drive_prefix(arg)) {
    field_end += 2;
    arg[0] = dos_upper(arg[0]);
  }
  int written = 0;
  for (const char* p = arg; *p != '\0' && written < PATTERN_LENGTH; ++p) {
    if (*p == '*') {
      while (written < field_end && written < PATTERN_LENGTH) out[written++] = '?';
      continue;
    }
    if (*p == '.') field_end += 1 + EXTENSION_WIDTH;
    out[written++] = *p;
  }
  out[written] = '\0';
}

bool Fcbmake(const char* pattern, Fcb& fcb) {
  int drive_code = dos_current_drive() + 1;
  const char* p = pattern;
  if (has_drive_prefix(p)) {
    char letter = dos_upper(p[0]);
    if (letter < 'A' || letter > 'P') return false;
    drive_code = letter - 'A' + 1;
    p += 2;
  }
  // The directory part only has to fit DOS's path limit: "D:", then each
  // component cut to 8 characters with its backslash. The search itself
  // always looks in the drive's current directory.
  const char* name = p;
  std::size_t directory_text = 2;
  std::size_t component = 0;
  for (const char* q = p; *q != '\0'; ++q) {
    if (*q == '\\') {
      directory_text += std::min<std::size_t>(component, NAME_WIDTH) + 1;
      component = 0;
      name = q + 1;
    } else {
      ++component;
    }
  }
  if (directory_text > MAX_DIRECTORY_TEXT) return false;

  fcb.fill(0);
  fcb[0] = static_cast<unsigned char>(drive_code);
  std::fill(fcb.begin() + 1, fcb.begin() + 1 + NAME_WIDTH + EXTENSION_WIDTH, ' ');
  // Whatever follows a second '.' is left unread.
  return fill_field(name, &fcb[1], NAME_WIDTH) && fill_field(name, &fcb[1 + NAME_WIDTH], EXTENSION_WIDTH);
}

char* Fcbname(EntryText& out, const unsigned char* entry) {
  // Bytes above 7Fh are kept: the found name must name the file it was found as.
  int written = 0;
  for (int i = 1; i <= NAME_WIDTH && entry[i] != ' '; ++i) out[written++] = static_cast<char>(entry[i]);
  if (entry[1 + NAME_WIDTH] != ' ') {
    out[written++] = '.';
    for (int i = 1 + NAME_WIDTH; i <= NAME_WIDTH + EXTENSION_WIDTH && entry[i] != ' '; ++i)
      out[written++] = static_cast<char>(entry[i]);
  }
  out[written] = '\0';
  return out.data();
}

int Wildmatch(const char* pattern, const char* name, int drive) {
  // A prefix on one side only must name the drive; on both sides (or
  // neither) prefixes are compared as ordinary text.
  const char letter = static_cast<char>('A' + drive);
  const bool pattern_prefixed = has_drive_prefix(pattern);
  const bool name_prefixed = has_drive_prefix(name);
  if (pattern_prefixed && !name_prefixed) {
    if (pattern[0] != letter) return 0;
    pattern += 2;
  } else if (name_prefixed && !pattern_prefixed) {
    if (name[0] != letter) return 0;
    name += 2;
  }
  for (;;) {
    switch (*pattern) {
      case '\0': return *name == '\0' ? 1 : 0;
      case '?':
        if (*name == '\0' || *name == '.') return 0;
        ++pattern;
        ++name;
        break;
      case '*':
        pattern = past_field(pattern);
        name = past_field(name);
        break;
      default:
        if (*pattern != *name) return 0;
        ++pattern;
        ++name;
        break;
    }
  }
}
