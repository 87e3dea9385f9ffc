// Safe output files for vorn. A squeezed file is written as an unnamed file
// in the output's own directory (else under a hidden temporary name) and
// takes its real name only once it is complete, so no half-written file is
// ever mistaken for a finished one and an existing file keeps its contents
// until then.
//
// At most one output is pending at a time. An unnamed file goes with its
// descriptor; a named temporary is removed by output_discard, by
// program_exit (the fatal exits) and by the signals of
// install_output_cleanup before they end the program.
#pragma once

#include <string>

#include "platform/dos/file_stamp.h"
#include "platform/output/output_target.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"

struct OutputFile {
  OutStream stream;
  std::string temp_path;  // the named temporary, while there is one
  bool unnamed;           // an unnamed file, linked into place at the commit
  OutputTarget target;
  int finished_mode;  // permissions the finished file takes: the input's read and write bits
  int mode_refused;   // after a commit: 0, or the errno of a refused chmod (the file is kept)
};

// Creates the unfinished output for a DOS output name (d:NAME) of an open
// input (nullptr for none); anything but Usable means nothing was created
// (see find_output_target).
TargetCheck output_create(OutputFile& out, const char* name, const InFile* input);

// Writes out what is buffered and gives the unfinished file its stamp, so
// that no write access to the finished file is needed for it. False when
// the data could not be written (`stamp_set` then says nothing).
bool output_finish_data(OutputFile& out, const DosStamp* stamp, bool& stamp_set);

// Gives the file its owner and permissions, links or renames it to its
// real name (replacing what is there) and closes it; false (nothing left
// of it) when any of it fails. A
// refused owner is let go; refused permissions (EPERM, ENOTSUP) leave the
// file in place with `mode_refused` set.
bool output_commit(OutputFile& out);

// Closes an unfinished output and removes what it left in the folder.
void output_discard(OutputFile& out);
