// What type says about itself: the usage line that a command line without
// a name gets, and the rest of its --help text.
#pragma once

#include <string_view>

// The usage line, as the DOS program prints it.
constexpr char TYPE_USAGE[] = "Usage: type name ...\n";

// What --help adds below the usage line.
constexpr std::string_view TYPE_HELP_DETAILS =
    "\n"
    "Lists each file on standard output, under a banner on standard error.\n"
    "A squeezed file is listed as the bytes of the file that was squeezed.\n"
    "Standard output is a DOS text stream: each LF goes out as CR LF.\n"
    "The status is 0 even when a file failed; its message is on standard error.\n"
    "See type(1).\n";
