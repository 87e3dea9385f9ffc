// What the standard streams are, where the programs must act on it: a
// terminal, which must not be sent control bytes from a file, and the very
// file that is being read, which must not be listed into itself.
#pragma once

// True when standard error is a terminal.
bool standard_error_is_terminal();

// True when standard output is a terminal (squeezed data is not for one).
bool standard_output_is_terminal();

// True when `fd` and standard output are one regular file (same device and
// inode): listing it would feed the listing back into itself.
bool is_standard_output_file(int fd);
