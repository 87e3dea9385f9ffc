#include "lister/listing.h"

#include <new>
#include <string>

#include "lister/squeezed_reader.h"
#include "platform/dos/dos_open.h"
#include "platform/process/process.h"
#include "platform/streams/out_stream.h"

namespace {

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

// Constant-initialised: nothing runs before main, and fd -1 means not open.
InFile g_current_input = {-1, true, false, 0, 0, 0, -1, 0, 0, 0, nullptr, 0, {}};

// The name as typed of the file last opened. Host names may be longer than
// the name buffer holds; messages use this.
std::string& typed_name() {
  static std::string name;
  return name;
}

}  // namespace

InFile& current_input() { return g_current_input; }

void report_message(const char* format, std::string_view a, std::string_view b) {
  OutStream& err = standard_error();
  out_message(err, format, a, b);
  out_flush(err);
}

void exit_on_write_error() {
  report_message("type: write error\n");
  program_exit(1);
}

ListResult open_for_listing(const char* name) {
  if (!in_open(current_input(), name, NameRules::Lister)) {
    report_message("Can't open %s\n", name);
    return ListResult::FAILED;
  }
  if (is_standard_output_file(in_handle(current_input()))) {
    // Listing it would append to the file while reading it, without end.
    in_close(current_input());
    report_message("type: %s is the output file\n", name);
    return ListResult::FAILED;
  }
  typed_name().assign(name);
  return ListResult::LIST_SQUEEZE_FIRST;
}

ListResult list_plain() {
  InFile& in = current_input();
  OutStream& out = standard_output();
  // A buffer of the input at a time; in_get fetches the next one.
  for (int c = in_get(in); c != END_OF_INPUT; c = in_get(in)) {
    if (!out_put_text_byte(out, c) || !out_put_text_block(out, in.buffer + in.pos, in.len - in.pos)) {
      exit_on_write_error();
    }
    in.pos = in.len;
  }
  bool read_failed = in.error;
  in_close(in);
  if (!out_flush(out)) exit_on_write_error();
  if (read_failed) {
    report_message("Can't read %s\n", typed_name());
    return ListResult::FAILED;
  }
  return ListResult::LISTED;
}

int run_lister(int argc, char** argv) {
  HostRequest request = host_request(argc, argv);
  if (request != HostRequest::None) {
    // A failed write of the answer is reported where the run ends.
    answer_host_request(request, "type", VORN_VERSION, TYPE_USAGE, TYPE_HELP_DETAILS);
    return 0;
  }
  if (argc < 2) {
    report_message(TYPE_USAGE);
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    report_message("\n\n======================== Listing %s ========================\n", argv[i]);
    try {
      if (open_for_listing(argv[i]) != ListResult::LIST_SQUEEZE_FIRST) continue;
      if (list_squeezed(current_input(), argv[i]) == ListResult::LIST_PLAIN) list_plain();
    } catch (const std::bad_alloc&) {
      // Only the name lookups allocate; the next name may fare better.
      in_close(current_input());
      report_message("Can't list %s: out of memory\n", argv[i]);
    }
  }
  return 0;
}
