// Host paths as unvorn takes them: inputs opened as they stand (a pipe or
// standard input too), and what the host says about a descriptor.
#pragma once

// Opens a path for reading; the descriptor, or -1 with errno set (EISDIR for
// a directory, which holds no data to restore).
int host_open_input(const char* path);

// The size of a regular file behind a descriptor; -1 for a pipe, a device or
// anything whose size is not known in advance.
long long host_input_size(int fd);

// True when the descriptor is a terminal.
bool host_is_terminal(int fd);

// The host's text for an errno value.
const char* host_error_text(int err);

// Closes a descriptor that the caller owns.
void host_close(int fd);
