// Safe output files for vorn. A squeezed file is written under a hidden
// temporary name in the output's own directory and takes its real name only
// once it is complete, so no half-written file is ever mistaken for a
// finished one and an existing file keeps its contents until then.
//
// At most one output is pending at a time. Its temporary file is removed by
// output_discard, by program_exit (the fatal exits) and on SIGINT, SIGTERM
// and SIGHUP before the signal ends the program.
#pragma once

#include <string>

#include "platform/file_stamp.h"
#include "platform/out_stream.h"

struct OutputFile {
  OutStream stream;
  std::string temp_path;
  std::string final_path;
  int replaced_mode;  // permissions to give the finished file
};

// Creates the temporary file for a DOS output name (d:NAME); false when the
// drive does not exist, the file cannot be created, or the name would replace
// the open input itself (input_handle; -1 for none) or anything but a file.
bool output_create(OutputFile& out, const char* name, int input_handle);

// Flushes, closes and renames the finished file over its real name; false
// (temporary file removed) when any of it fails.
bool output_commit(OutputFile& out);

// Closes and removes the temporary file of an unfinished output.
void output_discard(OutputFile& out);

// Opens a committed output again by its name and sets its stamp; false when
// it cannot be opened or the stamp cannot be set.
bool output_set_stamp(const OutputFile& out, const DosStamp& stamp);

// Installs the signal handlers that remove a pending temporary file.
void install_output_cleanup();

// Ends the program: flushes the standard streams, removes a pending
// temporary file and exits with the status.
[[noreturn]] void program_exit(int status);
