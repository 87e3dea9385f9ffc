// unvorn: restores squeezed files to their exact bytes, checked.
#include "platform/process/process.h"
#include "platform/streams/out_stream.h"
#include "restorer/report.h"
#include "restorer/restore_run.h"

int main(int argc, char** argv) {
  secure_standard_descriptors();
  int status = run_restorer(argc, argv);
  // Output still buffered may fail only now; that must not end as success.
  if (!out_flush(standard_output())) {
    report_stdout_error(standard_output().error_code);
    status = 1;
  }
  return status;
}
