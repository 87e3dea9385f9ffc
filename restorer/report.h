// What unvorn shows: its messages and the exit status they build up, the
// progress line of a long restore, and the lines of -l.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// unvorn's messages on standard error, in the host's style ("unvorn: FILE:
// what"), and the run's exit status that they build up: 0 when all went
// well, 2 once a warning was given, 1 once an error was, which stays.

// Prints "unvorn: WHAT\n", or "unvorn: FILE: WHAT\n" when `file` is given.
void report_error(std::string_view file, std::string_view what);

// As report_error for something the run got past; nothing is printed with
// -q, but the status still says a warning was due.
void report_warning(std::string_view file, std::string_view what);

// Standard output has failed (`err`: the errno of the failed write). A
// broken pipe ends the run quietly by SIGPIPE, as gzip's does, after the
// pending temporary file is removed; anything else (or a broken pipe whose
// signal the caller ignores) is "unvorn: stdout: WHY", an error.
void report_stdout_error(int err);

// A line of -v: "unvorn: TEXT\n"; the status is not touched.
void report_note(std::string_view text);

// A progress line `width` columns wide stands open on standard error (0:
// none); the next message blanks it first, so the two never share a line.
void note_open_line(std::size_t width);

// Starts a run's reporting: status 0, and whether warnings are printed
// (-q turns them off).
void start_report(bool warnings_shown);

// 0, 1 or 2, as above.
int run_status();

// The progress line of a long restore: on standard error, only when that is
// a terminal and -q is not given, and only for inputs of a few megabytes or
// more. It is rewritten in place ("\r") and erased when the input is done,
// so nothing of it stays in the terminal's text.

// Inputs below this size restore too fast to need a progress line.
constexpr long long PROGRESS_MIN_BYTES = 4LL << 20;

struct Progress {
  bool active = false;
  bool shown = false;
  long long total = -1;  // the input's size, or -1 for a pipe
  long long last = -1;   // the percent (or MiB of a pipe) shown last
  std::string name;
};

// Starts the line for one input of `size` bytes (-1: unknown), when `enabled`.
void progress_start(Progress& p, std::string_view name, long long size, bool enabled);

// Shows how far the input has been read, when that changed visibly.
void progress_update(Progress& p, long long consumed);

// Erases the line, so the next message starts on a clean line.
void progress_end(Progress& p);

// The lines of -l, laid out as gzip -l lays out its own: a heading, one line
// per squeezed file, and a total when more than one file was listed. Sizes
// are exact (the data is decoded to count them); the ratio is the share of
// the restored size saved, negative where squeezing made the file larger.

struct ListedFile {
  std::uint64_t squeezed = 0;  // bytes of the squeezed file: header, code stream, trailer
  std::uint64_t restored = 0;
  bool has_stamp = false;  // a sound trailer with a valid date and time
  std::uint16_t date = 0;  // DOS date and time words, as stored
  std::uint16_t time = 0;
};

std::string list_heading();
std::string list_line(const ListedFile& file, std::string_view name);
std::string list_total(std::uint64_t squeezed, std::uint64_t restored);
