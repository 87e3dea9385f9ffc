// Restored files for unvorn, written the safe way on the host: an unnamed
// file (else a hidden temporary one) created inside the target folder
// (opened by descriptor, so the folder cannot be swapped under the run),
// never through a symbolic link, and linked or renamed to its name only
// once complete and checked. Until then
// an existing file keeps its contents, and a failed restore leaves nothing.
//
// At most one output is pending at a time; the signals that end a run
// remove it before they end the program (pending_output.h, installed with
// BrokenPipe::IsError).
#pragma once

#include <sys/stat.h>

#include "platform/dos/file_stamp.h"
#include "platform/output/protected_files.h"
#include "platform/streams/out_stream.h"

// What a name in the target folder is now; the name is never followed.
enum class TargetState {
  Absent,
  File,     // a regular file or a symbolic link: -f may replace the entry
  IsInput,  // the very file being read (same device and inode)
  Folder,   // a directory, or anything else that is no file
};

struct HostOutput {
  OutStream stream;
  int folder_fd = -1;
  char temp_name[24] = {};  // ".unvorn-" and a random part; empty for an unnamed file not yet linked
  bool pending = false;
  bool unnamed = false;          // an unnamed file, linked into place at the commit
  HostFileId id;                 // the file being written, which keeps it once renamed
  long long created_owner = -1;  // the owner and group it was created with
  long long created_group = -1;
  // What the finished file takes, set before the commit: permission bits
  // (-1: 0666 less the umask) and, where not -1, owner and group (a refusal
  // is silent: the file is sound without them).
  int mode = -1;
  long long owner = -1;
  long long group = -1;
  // Where time_seconds is not -1, the finished file takes these access and
  // modification times (nanoseconds beside) instead of a DOS stamp.
  long long time_seconds = -1;
  long time_nanoseconds = 0;
  long long access_seconds = 0;
  long access_nanoseconds = 0;
  // After a commit: 0, or the errno of a refused chmod (EPERM, ENOTSUP, as
  // on FAT); the file is in place all the same.
  int mode_refused = 0;
};

// The permission bits and owner that a restored file takes from the
// squeezed file behind `fd`: its own bits (never more), and for root its
// owner and group. Anything but a regular file gives 0666 less the umask.
void host_take_input_mode(HostOutput& out, int fd);
// The same from what a stat of the squeezed file found (nullptr: none).
void host_take_input_mode(HostOutput& out, const struct stat* st);

// The access and modification times a squeezed file takes from its input,
// as `st` found them before it was read (call after host_take_input_mode,
// which forgets them).
void host_take_input_times(HostOutput& out, const struct stat& st);

// Opens the target folder; the descriptor, or -1 with errno set.
int host_folder_open(const char* path);

// The state of `name` in the folder, measured against the open input; the
// entry's own identity in `id` where it exists.
TargetState host_target_state(int folder_fd, const char* name, int input_fd, HostFileId* id = nullptr);

// Creates the unfinished file in the folder; false with errno set. Where
// an entry is to be replaced (`replacing`), a named temporary renamed over
// it costs the folder less than an unnamed file linked beside it and renamed.
bool host_output_create(HostOutput& out, int folder_fd, bool replacing = false);

// How a commit ended.
enum class CommitResult {
  Done,
  Exists,  // not replacing and the name appeared meanwhile
  Failed,  // errno says why
};

// Flushes, gives the file its mode and owner (above), sets its stamp when
// given or the input's times when taken (`stamp_set` says whether that
// worked), links or renames it to `name` and closes it; replacing an
// existing entry only when `replace`. Anything but Done leaves nothing of it.
CommitResult host_output_commit(HostOutput& out, const char* name, bool replace, const DosStamp* stamp,
                                bool& stamp_set);

// Closes and removes the temporary file of an unfinished output.
void host_output_discard(HostOutput& out);
