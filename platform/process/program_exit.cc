/*
 * Removes the pending output before flushing, so a blocked write cannot delay the removal.
 */
#include "platform/process/program_exit.h"

#include <cstdlib>

#include "platform/output/pending_output.h"
#include "platform/process/standard_streams.h"
#include "platform/streams/out_stream.h"

void program_exit(int status) {
  remove_pending_output();
  out_flush(standard_output());
  out_flush(standard_error());
  std::exit(status);
}
