// What vorn says about itself: the banner and usage lines that a command
// line with nothing to squeeze gets, and the rest of its --help text.
#pragma once

#include <string_view>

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
