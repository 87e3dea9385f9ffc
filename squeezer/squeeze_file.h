// The per-file driver of vorn: one input file into one squeezed file.
#pragma once

#include "platform/dos/file_stamp.h"

// True when the squeezed data goes to standard output (the "-" argument).
extern bool squeezing_to_stdout;

// Squeezes one file under its output name (or to standard output). Every
// outcome is reported on standard error; only the fatal write errors end
// the program.
void squeeze_file(const char* input_name, const char* output_name);

// Reads the stamp of an open handle into the record; -1 on failure (record
// unchanged), else 1. (The output's stamp is set by the safe output.)
int file_stamp(int handle, DosStamp& record);
