/*
 * Builds the text of a listing and returns it as strings, leaving the printing to the caller.
 * Lines and total share one size formatter, so their columns stay aligned with the fixed heading.
 */
#include "restorer/list_mode.h"

#include <cstdio>

#include "format/dos_stamp.h"

namespace {

std::string ratio_text(std::uint64_t squeezed, std::uint64_t restored) {
  double saved = 0.0;
  // An empty restored file would divide by zero, so its ratio stays 0.0%. Otherwise 50 bytes
  // squeezed from 200 give 75.0%, and 300 from 200 give -50.0%; unsigned subtraction would wrap
  // there, hence the doubles.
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

std::string list_heading() { return "           squeezed            restored  ratio date       time     name\n"; }

std::string list_line(const ListedFile& f, std::string_view name) {
  // As wide as a real stamp, 19 characters, so the name column does not shift.
  char stamp[32] = "---------- --------";
  if (f.has_stamp) {
    // The words as stored: DOS keeps local time, so no zone is applied.
    const DosFields d = dos_fields(f.date, f.time);
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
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
