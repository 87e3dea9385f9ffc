// vorn: squeezes each named file into a squeezed file.
#include "platform/process/process.h"
#include "squeezer/command_line.h"

int main(int argc, char** argv) {
  secure_standard_descriptors();
  program_exit(run_squeezer(argc, argv));
}
