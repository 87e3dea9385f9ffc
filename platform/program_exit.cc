/*
 * Ends the process, removing the pending output before the flushes, which may block.
 */
#include "platform/program_exit.h"

#include <cstdlib>

#include "platform/out_stream.h"
#include "platform/pending_output.h"

void program_exit(int status) {
  remove_pending_output();
  out_flush(standard_output());
  out_flush(standard_error());
  std::exit(status);
}
