// The two ways the lister reports to the user: a message, and the end of
// the run after a failed write to standard output.
#pragma once

#include <string_view>

// Writes a message on standard error and flushes it, so it reaches the
// console before any listing that follows.
void report_message(const char* format, std::string_view a = {}, std::string_view b = {});

// Ends the program after a failed write to standard output: "type: write
// error\n" on standard error, exit status 1.
[[noreturn]] void exit_on_write_error();
