// vorn: squeezes each named file into a squeezed file.
#include "platform/output_file.h"
#include "squeezer/command_line.h"

int main(int argc, char** argv) { program_exit(run_squeezer(argc, argv)); }
