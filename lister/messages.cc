/*
 * Both routes end in the buffered standard error stream, flushed per message, so program_exit
 * finds no message still waiting.
 */
#include "lister/messages.h"

#include "platform/process/program_exit.h"
#include "platform/process/standard_streams.h"

void report_message(const char* format, std::string_view a, std::string_view b) {
  OutStream& err = standard_error();
  out_message(err, format, a, b);
  out_flush(err);
}

void exit_on_write_error() {
  report_message("type: write error\n");
  program_exit(1);
}
