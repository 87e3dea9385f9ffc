#include "restorer/progress.h"

#include <cstdio>

#include "platform/process/process.h"
#include "platform/streams/out_stream.h"
#include "restorer/report.h"

namespace {

void put(const std::string& text) {
  OutStream& err = standard_error();
  out_put_bytes(err, text.data(), text.size());
  out_flush(err);
}

// Room for "unvorn: ", the name and the longest figure.
std::size_t line_width(const Progress& p) { return p.name.size() + 32; }

}  // namespace

void progress_start(Progress& p, std::string_view name, long long size, bool enabled) {
  p = Progress{};
  // A pipe may be long, so it gets the line too, once it has passed the size.
  p.active = enabled && (size < 0 || size >= PROGRESS_MIN_BYTES);
  p.total = size;
  p.name = std::string(name);
}

void progress_update(Progress& p, long long consumed) {
  if (!p.active) return;
  long long now;
  char text[64];
  if (p.total > 0) {
    now = consumed * 100 / p.total;
    if (now == p.last) return;
    std::snprintf(text, sizeof text, ": %3lld%%", now);
  } else {
    if (consumed < PROGRESS_MIN_BYTES) return;
    now = consumed >> 20;
    if (now == p.last) return;
    std::snprintf(text, sizeof text, ": %lld MiB read", now);
  }
  p.last = now;
  p.shown = true;
  put("\runvorn: " + p.name + text);
  note_open_line(line_width(p));
}

void progress_end(Progress& p) {
  if (p.shown) {
    // Blanks over the longest line written, then back to its start.
    put("\r" + std::string(line_width(p), ' ') + "\r");
    note_open_line(0);
  }
  p = Progress{};
}
