// What vorn says: the banner and usage lines, the rest of its --help text,
// the engine's notes on its progress line, and the fatal write errors (a
// header or trailer that could not be written ends the run at once).
#pragma once

#include <string_view>

#include "encoder/squeeze_progress.h"

// What vorn says about itself: the banner and usage lines that a command
// line with nothing to squeeze gets, and the rest of its --help text.

// Banner, credit line and usage line, as the DOS program prints them.
constexpr std::string_view VORN_USAGE = "Advanced file squeezer version " VORN_VERSION
                                        "  20 Oct 84 (ZRT)\n"
                                        "Originally by Quillmore\n"
                                        "Usage: vorn [d:] [d:]afn.aft ...\n";

// What --help adds below the usage lines.
constexpr std::string_view VORN_HELP_DETAILS =
    "\n"
    "Squeezes each file into a file of the same name with Q as the second\n"
    "letter of its extension (REPORT.TXT -> REPORT.TQT, PROG.C -> PROG.CQ).\n"
    "\n"
    "  afn.aft   a file name, or a pattern with * and ? (quote it for the shell)\n"
    "  !afn.aft  leaves out the files that match the pattern\n"
    "  d:        writes the squeezed files named after it to drive d:\n"
    "  -         writes every squeezed file to standard output instead\n"
    "\n"
    "A directory path is removed: the file is taken from the current directory.\n"
    "The status is 0 even when a file failed; its message is on standard error.\n"
    "See vorn(1).\n";

// The engine's notes as vorn shows them on its progress line.

// "analyzing, " and "vorn: *** rescaling ***, " on standard error, as they
// happen (the line's flushing is the driver's).
void show_squeeze_note(void* context, SqueezeNote what);

// What the driver hands the first pass.
constexpr SqueezeProgress VORN_PROGRESS{show_squeeze_note, nullptr};

// The fatal write errors of vorn: a header or trailer that could not be
// written ends the run at once.

// "vorn: write error\n" on standard error: the one place that says it.
void say_write_error();

// say_write_error() and program_exit(1), which also removes a pending
// unfinished output file.
[[noreturn]] void write_error_exit();
