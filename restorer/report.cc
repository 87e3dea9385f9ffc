#include "restorer/report.h"

#include <cerrno>
#include <cstdio>

#include "format/dos_stamp.h"
#include "platform/output/host_output.h"
#include "platform/output/pending_output.h"
#include "platform/process/process.h"
#include "platform/streams/out_stream.h"

namespace {

int g_status = 0;
bool g_warnings_shown = true;
std::size_t g_open_line = 0;
bool g_stdout_reported = false;

void blank_open_line(OutStream& err) {
  if (g_open_line == 0) return;
  out_put_bytes(err, "\r", 1);
  for (std::size_t i = 0; i < g_open_line; ++i) out_put_bytes(err, " ", 1);
  out_put_bytes(err, "\r", 1);
  g_open_line = 0;
}

// Host conventions: standard error is written as it stands, LF ending a line.
// A failed write there is let go: a lost message must never cost a restore.
void print_line(std::string_view file, std::string_view what) {
  // Restored bytes still in standard output's buffer come first, so that
  // where both streams share a file or terminal a message follows the
  // bytes it speaks of, on one thread as on several.
  OutStream& out = standard_output();
  if (out.used > 0 && !out.error) out_flush(out);
  OutStream& err = standard_error();
  blank_open_line(err);
  out_put_bytes(err, "unvorn: ", 8);
  if (!file.empty()) {
    out_put_bytes(err, file.data(), file.size());
    out_put_bytes(err, ": ", 2);
  }
  out_put_bytes(err, what.data(), what.size());
  out_put_bytes(err, "\n", 1);
  out_flush(err);
}

}  // namespace

void report_error(std::string_view file, std::string_view what) {
  print_line(file, what);
  g_status = 1;
}

void report_warning(std::string_view file, std::string_view what) {
  if (g_warnings_shown) print_line(file, what);
  if (g_status == 0) g_status = 2;
}

void report_stdout_error(int err) {
  // Once is enough: the stream stays failed and every later write fails too.
  if (g_stdout_reported) return;
  g_stdout_reported = true;
  if (err == EPIPE) end_on_broken_pipe();
  report_error("stdout", host_error_text(err));
}

void report_note(std::string_view text) { print_line({}, text); }

void note_open_line(std::size_t width) { g_open_line = width; }

void start_report(bool warnings_shown) {
  g_status = 0;
  g_warnings_shown = warnings_shown;
  g_stdout_reported = false;
}

int run_status() { return g_status; }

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

std::string list_heading() { return "           squeezed            restored  ratio date       time     name\n"; }

std::string list_line(const ListedFile& f, std::string_view name) {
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
