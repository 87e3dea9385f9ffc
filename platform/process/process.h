// The process on the host, for all three programs: the start-up that secures
// descriptors 0 to 2, the program-wide standard streams (the DOS text
// streams: writers send LF through out_put_text and its kin, which make it
// CR LF), how a run ends at once, the --help and --version requests, host
// paths as unvorn takes them, and what the standard streams are.
#pragma once

#include <string_view>

#include "platform/streams/out_stream.h"

// --- Start-up and the standard streams ---

// Makes sure descriptors 0, 1 and 2 are open, on /dev/null where the caller
// closed them, so that no file the program opens later becomes a standard
// stream and receives its messages. A closed 1 or 2 stays closed for the
// program's streams: what is written to it fails as EBADF, never vanishes
// into /dev/null. Ends the program with status 1 when /dev/null cannot be
// opened.
void secure_standard_descriptors();

// The streams themselves, pointed at their descriptors on first use.
OutStream& standard_output();
OutStream& standard_error();

// A standard stream (1 or 2) that the caller closed: its descriptor is held
// on /dev/null by the start-up, but every write meant for it fails as EBADF.
void mark_closed_at_start(int fd);

// --- The end of a run ---

// How vorn and type end at once, once they have started work (unvorn
// always returns its status from main): flushes the standard streams,
// removes a pending unfinished output file (platform/output/pending_output.h)
// and exits with the status.
[[noreturn]] void program_exit(int status);

// --- --help and --version ---

// The two requests that every program on this host answers. They count only
// as a program's only argument, so that every other argument keeps the
// meaning the DOS program gives it ("vorn --help x" squeezes two files;
// "vorn ./--help" squeezes the file --help).
enum class HostRequest { None, Help, Version };

// Which request the command line makes: Help or Version when its only
// argument is "--help" or "--version", else None.
HostRequest host_request(int argc, char** argv);

// Writes the answer to a request on standard output, with plain LF line
// ends (the host's texts): for Help the program's `usage` text followed by
// `details`, for Version "NAME VERSION\n". The caller flushes it: here
// standard output carries the answer itself, so a failed write is a failure
// of the run.
void answer_host_request(HostRequest request, std::string_view name, std::string_view version, std::string_view usage,
                         std::string_view details);

// --- Host paths as unvorn takes them ---

struct stat;

// Opens a path for reading; the descriptor, or -1 with errno set (EISDIR for
// a directory, which holds no data to restore). What the open's look at the
// file found goes to `seen` where given, so the caller need not ask again.
int host_open_input(const char* path, struct stat* seen = nullptr);

// The size of a regular file behind a descriptor; -1 for a pipe, a device or
// anything whose size is not known in advance.
long long host_input_size(int fd);

// True when the descriptor is a terminal.
bool host_is_terminal(int fd);

// The host's text for an errno value.
const char* host_error_text(int err);

// Closes a descriptor that the caller owns.
void host_close(int fd);

// --- What the standard streams are ---
// Where the programs must act on it: a terminal, which must not be sent
// control bytes from a file, and the very file that is being read, which
// must not be listed into itself.

// True when standard error is a terminal.
bool standard_error_is_terminal();

// True when standard output is a terminal (squeezed data is not for one).
bool standard_output_is_terminal();

// True when `fd` and standard output are one regular file (same device and
// inode): listing it would feed the listing back into itself.
bool is_standard_output_file(int fd);
