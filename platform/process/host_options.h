// The two requests that every program on this host answers: --help and
// --version. They count only as a program's only argument, so that every
// other argument keeps the meaning the DOS program gives it ("vorn --help
// x" squeezes two files; "vorn ./--help" squeezes the file --help).
#pragma once

#include <string_view>

enum class HostRequest { None, Help, Version };

// Which request the command line makes: Help or Version when its only
// argument is "--help" or "--version", else None.
HostRequest host_request(int argc, char** argv);

// Writes the answer to a request on standard output, with plain LF line
// ends (the host's texts): for Help the program's `usage` text followed by
// `details`, for Version "NAME VERSION\n". The
// caller flushes it: here standard output carries the answer itself, so a
// failed write is a failure of the run.
void answer_host_request(HostRequest request, std::string_view name, std::string_view version, std::string_view usage,
                         std::string_view details);
