// What the per-file sequence and the squeezed-file reader share: the result
// codes of a listing path and the two ways a listing reports to the user.
#pragma once

#include <string_view>

// Result codes of the open step and the squeezed-file reader, beside 0
// (listed and closed) and -1 (failed, reported, nothing left open). They are
// the letters q and a, the lister's own codes for its two listing paths, so
// they can never be taken for 0, -1 or a count.
constexpr int LIST_SQUEEZE_FIRST = 0x71;  // open: offer it to list_squeezed first
constexpr int LIST_PLAIN = 0x61;          // not squeezed: input back at its first byte

// Writes a message on standard error and flushes it, so it reaches the
// console before any listing that follows.
void report_message(const char* format, std::string_view a = {}, std::string_view b = {});

// Ends the program after a failed write to standard output: "type: write
// error\n" on standard error, exit status 1.
[[noreturn]] void exit_on_write_error();
