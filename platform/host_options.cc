/*
 * Recognises a lone --help or --version and prints the answer to standard output.
 */
#include "platform/host_options.h"

#include <cstring>

#include "platform/out_stream.h"

HostRequest host_request(int argc, char** argv) {
  // argc counts the program name, so --help followed by a file name makes 3 and yields None.
  if (argc != 2) return HostRequest::None;
  if (std::strcmp(argv[1], "--help") == 0) return HostRequest::Help;
  if (std::strcmp(argv[1], "--version") == 0) return HostRequest::Version;
  return HostRequest::None;
}

void answer_host_request(HostRequest request, std::string_view name, std::string_view version,
                         std::string_view usage, std::string_view details) {
  OutStream& out = standard_output();
  if (request == HostRequest::Help) {
    out_put_text(out, usage);
    out_put_text(out, details);
  } else {
    // Any request but Help, None included, lands here.
    out_message(out, "%s %s\n", name, version);
  }
}
