#include "restorer/report.h"

#include <cerrno>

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
