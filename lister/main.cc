// type: lists files on standard output, expanding squeezed files.
#include "lister/listing.h"
#include "platform/process/process.h"
#include "platform/streams/out_stream.h"

int main(int argc, char** argv) {
  secure_standard_descriptors();
  int status = run_lister(argc, argv);
  // Output still buffered may fail only now; that must not end as success.
  if (!out_flush(standard_output())) {
    out_message(standard_error(), "type: write error\n");
    status = 1;
  }
  // Standard error carries only messages: losing them changes no status.
  out_flush(standard_error());
  return status;
}
