// vorn: squeezes each named file into a squeezed file.
#include "platform/process/program_exit.h"
#include "platform/process/startup.h"
#include "squeezer/command_line.h"

int main(int argc, char** argv) {
  secure_standard_descriptors();
  program_exit(run_squeezer(argc, argv));
}
