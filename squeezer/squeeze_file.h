// The per-file driver of vorn: one input file into one squeezed file.
#pragma once

#include <cstdint>

#include "platform/file_stamp.h"

// 1 when the squeezed data goes to standard output (the "-" argument).
extern std::int16_t to_stdout;

// The file stamp record: date word, then time word; zero until a stamp is read.
extern DosStamp file_stamp_record;

// Squeezes one file under its output name (or to standard output). Every
// outcome is reported on standard error; only the fatal write errors end
// the program.
void squeeze_file(const char* input_name, const char* output_name);

// Reads (set = 0) or sets (set = 1) the stamp of an open handle through the
// record; -1 on failure (record unchanged), else 1.
int file_stamp(int handle, int set, DosStamp& record);
