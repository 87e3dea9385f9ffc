#include "restorer/list_mode.h"

#include <cstdio>

namespace {

std::string ratio_text(std::uint64_t squeezed, std::uint64_t restored) {
  double saved = 0.0;
  if (restored > 0)
    saved = (static_cast<double>(restored) - static_cast<double>(squeezed)) * 100.0 / static_cast<double>(restored);
  char text[32];
  std::snprintf(text, sizeof text, "%5.1f%%", saved);
  return text;
}

std::string sizes(std::uint64_t squeezed, std::uint64_t restored) {
  char text[64];
  std::snprintf(text, sizeof text, "%19llu %19llu ", static_cast<unsigned long long>(squeezed),
                static_cast<unsigned long long>(restored));
  return text + ratio_text(squeezed, restored);
}

}  // namespace

std::string list_heading() {
  return "           squeezed            restored  ratio date       time     name\n";
}

std::string list_line(const ListedFile& f, std::string_view name) {
  char stamp[32] = "---------- --------";
  if (f.has_stamp) {
    // The words as stored: DOS keeps local time, so no zone is applied.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (f.date >> 9), (f.date >> 5) & 0x0F,
                  f.date & 0x1F, f.time >> 11, (f.time >> 5) & 0x3F, (f.time & 0x1F) * 2);
  }
  std::string line = sizes(f.squeezed, f.restored);
  line += ' ';
  line += stamp;
  line += ' ';
  line += name;
  line += '\n';
  return line;
}

std::string list_total(std::uint64_t squeezed, std::uint64_t restored) {
  return sizes(squeezed, restored) + " (totals)\n";
}
