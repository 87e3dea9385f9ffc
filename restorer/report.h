// unvorn's messages on standard error, in the host's style ("unvorn: FILE:
// what"), and the run's exit status that they build up: 0 when all went
// well, 2 once a warning was given, 1 once an error was, which stays.
#pragma once

#include <cstddef>
#include <string_view>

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
