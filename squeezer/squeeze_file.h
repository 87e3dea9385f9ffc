// The per-file driver of vorn: one input file into one squeezed file.
#pragma once

#include "encoder/squeeze_engine.h"
#include "platform/dos/file_stamp.h"

// True when the squeezed data goes to standard output (the "-" argument).
extern bool squeezing_to_stdout;

// Squeezes one file under its output name (or to standard output). Every
// outcome is reported on standard error; only the fatal write errors end
// the program.
void squeeze_file(const char* input_name, const char* output_name);

// How the run's squeezes share a large file among threads (test seam: a
// test that sets it keeps its plan; otherwise the first squeeze takes the
// run's thread count and the default sizes).
ThreadPlan& squeeze_thread_plan();

// Reads the stamp of an open handle into the record; -1 on failure (record
// unchanged), else 1. (The output's stamp is set by the safe output.)
int file_stamp(int handle, DosStamp& record);
