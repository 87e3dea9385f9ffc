#include "squeezer/command_line.h"

#include <cstring>
#include <new>
#include <string_view>

#include "format/file_names.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"
#include "platform/output/pending_output.h"
#include "platform/process/process.h"
#include "platform/streams/out_stream.h"
#include "squeezer/messages.h"
#include "squeezer/squeeze_file.h"
#include "squeezer/wildcards.h"

char output_drive[3] = {0, ':', 0};

namespace {

// Cuts the directory path off a name: the text after the last backslash (or
// this host's slash) moves up to just after the drive prefix.
void remove_path(char* argument) {
  char* start = has_drive_prefix(argument) ? argument + 2 : argument;
  char* last = nullptr;
  for (char* p = start; *p; ++p)
    if (*p == '\\' || *p == '/') last = p;
  if (last) std::memmove(start, last + 1, std::strlen(last + 1) + 1);
}

}  // namespace

bool output_name_for(const char* input_name, const char* drive_text, std::string& output_name) {
  std::string name;
  if (!squeezed_file_name(name_without_drive(input_name), name)) return false;
  output_name.assign(drive_text);
  output_name.append(name);
  return true;
}

void squeeze_argument(char* argument) {
  if (has_drive_prefix(argument)) {
    if (!is_dos_letter(argument[0])) {
      out_message(standard_error(), "\nERROR - Ignoring %s", argument);
      return;
    }
    if (argument[2] == '\0') {
      output_drive[0] = dos_upper(argument[0]);
      // With "-" standard output carries squeezed data only.
      out_message(squeezing_to_stdout ? standard_error() : standard_output(), "\nOutput drive = %s", output_drive);
      return;
    }
  }
  remove_path(argument);
  std::string_view name_part = name_without_drive(argument);
  if (name_part.size() > MAX_NAME_PART) {
    out_message(standard_error(), "\n%s ignored (name too long)", argument);
    return;
  }
  std::string output_name;
  if (!output_name_for(argument, output_drive, output_name)) {
    out_message(standard_error(), "\n%s ignored ( already squeezed?)", argument);
    return;
  }
  squeeze_file(argument, output_name.c_str());
}

namespace {

int run_arguments(int argc, char** argv) {
  HostRequest request = host_request(argc, argv);
  if (request != HostRequest::None) {
    answer_host_request(request, "vorn", VORN_VERSION, VORN_USAGE, VORN_HELP_DETAILS);
    if (out_flush(standard_output())) return 0;
    say_write_error();
    return 1;
  }
  const int given = argc;
  if (Wildexp(&argc, &argv) == -1) {
    // Status 0 is this squeezer's behaviour, kept on purpose: only the usage
    // text and the fatal write failures end a run with status 1.
    out_put_text(standard_error(), "\nWildexp ERROR");
    program_exit(0);
  }
  if (given >= 2 && argc < 2) {
    out_put_text(standard_error(), "No files\n");
    program_exit(0);
  }
  install_output_cleanup(BrokenPipe::EndsRun);
  output_drive[0] = 0;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-") == 0) squeezing_to_stdout = true;
  // Binary data would only garble a terminal (gzip refuses the same): the
  // run ends before any file is read.
  if (squeezing_to_stdout && standard_output_is_terminal()) {
    out_put_text(standard_error(), "vorn: squeezed data not written to a terminal\n");
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-") == 0) continue;
    squeeze_argument(argv[i]);
    // Each file's line reaches the console before the next file starts.
    if (!squeezing_to_stdout) out_flush(standard_output());
    out_flush(standard_error());
  }
  if (argc < 2) {
    out_put_text(standard_error(), VORN_USAGE);
    return 1;
  }
  // With "-" the last flush of standard output is the end of the last
  // squeezed file. Without it standard output carries only messages, whose
  // loss changes nothing.
  if (!out_flush(standard_output()) && squeezing_to_stdout) {
    say_write_error();
    return 1;
  }
  return 0;
}

}  // namespace

int run_squeezer(int argc, char** argv) {
  try {
    return run_arguments(argc, argv);
  } catch (const std::bad_alloc&) {
    // Out of memory outside any one file's squeeze: nothing can go on.
    out_put_text(standard_error(), "\nvorn: out of memory\n");
    return 1;
  }
}
