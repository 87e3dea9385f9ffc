/*
 * Recognises a lone --help or --version and queues the reply on standard output.
 */
#include "platform/process/host_options.h"

#include <cstring>

#include "platform/process/standard_streams.h"
#include "platform/streams/out_stream.h"

HostRequest host_request(int argc, char** argv) {
  // argc counts the program name too: "vorn --help x" has 3 and gives None.
  if (argc != 2) return HostRequest::None;
  if (std::strcmp(argv[1], "--help") == 0) return HostRequest::Help;
  if (std::strcmp(argv[1], "--version") == 0) return HostRequest::Version;
  return HostRequest::None;
}

void answer_host_request(HostRequest request, std::string_view name, std::string_view version, std::string_view usage,
                         std::string_view details) {
  // The host's texts, not the DOS stream's: LF ends their lines, as it stands.
  OutStream& out = standard_output();
  auto put = [&](std::string_view text) { out_put_bytes(out, text.data(), text.size()); };
  if (request == HostRequest::Help) {
    put(usage);
    put(details);
  } else {
    // Every request but Help lands here, None included, so the caller rules None out first.
    put(name);
    put(" ");
    put(version);
    put("\n");
  }
}
